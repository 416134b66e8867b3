#!/usr/bin/env bash
# Builds the unit tests with ThreadSanitizer into build-tsan and runs the chosen tests
# (default: the shared image store's threading tests). Extra arguments go to the test binary.
#     scripts/tsan.sh                       # the image store
#     scripts/tsan.sh --gtest_filter='X*'   # any other selection
set -euo pipefail
cd "$(dirname "$0")/.."

BRELIX_BUILD_DIR=build-tsan \
BRELIX_CMAKE_ARGS="-DBRELIX_SANITIZE=thread -DBRELIX_BUILD_BENCH=OFF" \
  scripts/build.sh brelix_tests

filter="--gtest_filter=SharedData*"
for arg in "$@"; do
  case "$arg" in --gtest_filter=*) filter="";; esac
done

# Any reported race fails the run.
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1}"
xvfb-run -a -s "-screen 0 1280x1024x24" build-tsan/tests/brelix_tests ${filter:+"$filter"} "$@"
