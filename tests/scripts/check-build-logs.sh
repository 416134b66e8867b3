#!/usr/bin/env bash
# scripts/build.sh run after run (with a stand-in for cmake): each run's build log starts afresh
# and the earlier runs' logs are kept beside it (build.log.1, the run before, to build.log.3, the
# oldest dropping out); a run that had nothing to do is not kept, so it never pushes a real run's
# output out; the configure step's log is kept in the same way when the folder is configured again.
set -euo pipefail
cd "$(dirname "$0")/../.."
root="$(pwd -P)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
build="$work/build"
logs="$build/logs"

# build_run NAME [CONFIGURE ARGS]: a build whose compile step prints NAME ("idle" has nothing to do).
build_run() {
  if [ "$1" = idle ]; then
    printf '[0/2] Re-checking globbed directories...\nninja: no work to do.\n' >"$work/output.txt"
  else
    printf '[1/1] Building CXX object %s.o\n' "$1" >"$work/output.txt"
  fi
  PATH="$root/tests/scripts/stub-cmake:$PATH" BRELIX_BUILD_DIR="$build" BRELIX_JOBS=2 \
    BRELIX_CMAKE_ARGS="${2:-}" STUB_BUILD_OUTPUT="$work/output.txt" scripts/build.sh >/dev/null
}

# expect LOG NAME: LOG is the log of the build that printed NAME (none: LOG does not exist).
failures=0
expect() {
  local log="$logs/$1" name="$2"
  if [ "$name" = none ]; then
    if [ -e "$log" ]; then
      echo "after run $run, $1 should not exist, holds: $(cat "$log")" >&2
      failures=$((failures + 1))
    fi
  elif ! grep -q "^\[1/1\] Building CXX object $name\.o$" "$log" 2>/dev/null \
       && ! { [ "$name" = idle ] && grep -q '^ninja: no work to do' "$log" 2>/dev/null; }; then
    echo "after run $run, $1 should be the log of '$name', holds: $(cat "$log" 2>/dev/null || echo '(nothing)')" >&2
    failures=$((failures + 1))
  fi
}

# step NAME EXPECTED...: a build that prints NAME; then build.log, build.log.1, ... are the logs of
# the builds EXPECTED names, in turn.
run=0
step() {
  run=$((run + 1))
  build_run "$1"
  shift
  local i=0 log
  for name in "$@"; do
    log=build.log
    [ "$i" -eq 0 ] || log="build.log.$i"
    expect "$log" "$name"
    i=$((i + 1))
  done
}

step first  first none
step second second first none
step idle   idle second first none
step idle   idle second first none
step third  third second first none
step fourth fourth third second first
step fifth  fifth fourth third second none

# Configured anew when the configure arguments change: the first configure's log is kept.
grep -q -- '-DCMAKE_BUILD_TYPE=Release' "$logs/configure.log" || { echo "configure.log holds no configure step" >&2; exit 1; }
build_run sixth -DBRELIX_BUILD_BENCH=OFF
if ! grep -q -- '-DBRELIX_BUILD_BENCH=OFF' "$logs/configure.log" \
   || ! grep -q -- '-DCMAKE_BUILD_TYPE=Release' "$logs/configure.log.1" \
   || grep -q -- '-DBRELIX_BUILD_BENCH=OFF' "$logs/configure.log.1"; then
  echo "configure.log.1 should hold the first configure, configure.log the second" >&2
  failures=$((failures + 1))
fi
for args in -DA=1 -DA=2 -DA=3; do build_run seventh "$args"; done
[ ! -e "$logs/configure.log.4" ] || { echo "more than three earlier configure logs kept" >&2; failures=$((failures + 1)); }
grep -q -- '-DA=3' "$logs/configure.log" || { echo "configure.log is not the last configure's" >&2; failures=$((failures + 1)); }

[ "$failures" -eq 0 ] || exit 1
echo "each build log is kept beside the next, up to three"
