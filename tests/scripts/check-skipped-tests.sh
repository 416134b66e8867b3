#!/usr/bin/env bash
# scripts/skipped-tests.sh over a CTest log of a run with one passing and three skipped Google Test
# cases (LastTest.log, made by CTest): each skipped test is named once with its reason, a skip
# without a reason says so, and the passing test's output (which holds the word) is left alone.
set -euo pipefail
cd "$(dirname "$0")/../.."

expected="    Skipped, and why:
      Demo.SkipsWithAReason: needs a display
      Demo.SkipsOnTwoLines: first line second line
      Demo.SkipsSilently: (no reason given)"
actual="$(scripts/skipped-tests.sh tests/scripts/LastTest.log)"
if [ "$actual" != "$expected" ]; then
  printf 'expected:\n%s\ngot:\n%s\n' "$expected" "$actual" >&2
  exit 1
fi

# A run without skips, and a run with no log at all, print nothing.
empty="$(mktemp)"
trap 'rm -f "$empty"' EXIT
grep -v 'Skipped' tests/scripts/LastTest.log >"$empty" || true
[ -z "$(scripts/skipped-tests.sh "$empty")" ] || { echo "a log without skips listed some" >&2; exit 1; }
[ -z "$(scripts/skipped-tests.sh /nonexistent/LastTest.log)" ] || { echo "a missing log listed some" >&2; exit 1; }
echo "skipped tests are listed with their reasons"
