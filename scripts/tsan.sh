#!/usr/bin/env bash
# Builds the sound engine's tests and the unit tests with ThreadSanitizer into build-tsan and runs
# the chosen tests of both (default: the convolver's worker thread in the engine's tests, the
# shared image store's threading tests in the unit tests). Extra arguments go to both binaries.
#     scripts/tsan.sh                       # the defaults
#     scripts/tsan.sh --gtest_filter='X*'   # any other selection
set -euo pipefail
cd "$(dirname "$0")/.."

BRELIX_BUILD_DIR=build-tsan \
BRELIX_CMAKE_ARGS="-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS= -DCMAKE_CXX_FLAGS= -DBRELIX_SANITIZE=thread -DBRELIX_BUILD_BENCH=OFF" \
  scripts/build.sh brelix_engine_tests brelix_tests

engineFilter="--gtest_filter=*Convolver*:*SpringReverb*"
unitFilter="--gtest_filter=SharedData*"
for arg in "$@"; do
  case "$arg" in --gtest_filter=*) engineFilter=""; unitFilter="";; esac
done

# Any reported race fails the run.
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1}"
build-tsan/tests/brelix_engine_tests ${engineFilter:+"$engineFilter"} "$@"
xvfb-run -a -s "-screen 0 1280x1024x24" build-tsan/tests/brelix_tests ${unitFilter:+"$unitFilter"} "$@"
