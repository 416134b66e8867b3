#!/usr/bin/env bash
# Lists the tests that skipped themselves in a CTest run, each with the reason it gave, from
# CTest's log of the run (<build>/Testing/Temporary/LastTest.log); prints nothing when none did.
#     scripts/skipped-tests.sh build/Testing/Temporary/LastTest.log
set -euo pipefail

log="$1"
[ -f "$log" ] || exit 0

# Google Test prints a skip as
#     [ RUN      ] Suite.Name
#     path/to/Test.cpp:142: Skipped
#     the reason, on one or more lines
#
#     [  SKIPPED ] Suite.Name (0 ms)
awk '
  /^\[ RUN      \] / { name = $4; skipping = 0; next }
  /^[^ ]+:[0-9]+: Skipped$/ { skipping = 1; reason = ""; next }
  skipping && /^\[  SKIPPED \] / {
    if (reason == "") reason = "(no reason given)"
    if (!(name in seen)) { seen[name] = 1; order[++count] = name; why[name] = reason }
    skipping = 0
    next
  }
  skipping && NF { sub(/^[ \t]+/, ""); reason = reason (reason == "" ? "" : " ") $0 }
  END {
    if (count == 0) exit
    print "    Skipped, and why:"
    for (i = 1; i <= count; ++i) print "      " order[i] ": " why[order[i]]
  }
' "$log"
