#!/usr/bin/env bash
# Builds the sound engine's tests and the unit tests with AddressSanitizer and
# UndefinedBehaviorSanitizer into ./build-asan and runs both, the unit tests on a virtual display,
# as scripts/test.sh does, so that the window and clipboard tests run too. Extra arguments go to
# both test binaries (e.g. --gtest_filter='VoiceEngine*').
set -euo pipefail
cd "$(dirname "$0")/.."

export BRELIX_BUILD_DIR=build-asan
export BRELIX_CMAKE_ARGS="-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS= -DCMAKE_CXX_FLAGS= -DBRELIX_SANITIZE=address,undefined -DBRELIX_BUILD_BENCH=OFF ${BRELIX_CMAKE_ARGS:-}"
scripts/build.sh brelix_engine_tests brelix_tests

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1:suppressions=$PWD/scripts/ubsan-suppressions.txt}"
./build-asan/tests/brelix_engine_tests "$@"
# The virtual display has no OpenGL here: Mesa's software driver is unloaded when the display
# closes and leaves allocations behind that the leak check then reports. The normal test run
# covers OpenGL; this one takes (and checks) the branch without it.
export BRELIX_EXPECT_NO_OPENGL=1
exec xvfb-run -a -s "-screen 0 1920x1080x24 -extension GLX" ./build-asan/tests/brelix_tests "$@"
