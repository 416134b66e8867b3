#!/usr/bin/env bash
# Builds the sound engine's tests and the unit tests with AddressSanitizer and
# UndefinedBehaviorSanitizer into ./build-asan and runs both, the unit tests on a virtual display,
# as scripts/test.sh does, so that the window and clipboard tests run too. Extra arguments go to
# both test binaries (e.g. --gtest_filter='VoiceEngine*').
set -euo pipefail
cd "$(dirname "$0")/.."

export BRELIX_BUILD_DIR=build-asan
export BRELIX_CMAKE_ARGS="-DBRELIX_SANITIZE=address,undefined -DBRELIX_BUILD_BENCH=OFF ${BRELIX_CMAKE_ARGS:-}"
scripts/build.sh brelix_engine_tests brelix_tests

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan-suppressions.txt}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1:suppressions=$PWD/scripts/ubsan-suppressions.txt}"
./build-asan/tests/brelix_engine_tests "$@"
# The network code opens the system's URL library on first use and closes it at exit, and the
# libraries under it leave their start-up allocations behind. Loaded from the start, it stays
# loaded to the leak check, which then sees those allocations as still reachable.
preload="$(gcc -print-file-name=libasan.so)"
for curl in /usr/lib/x86_64-linux-gnu/libcurl.so.4 /usr/lib/x86_64-linux-gnu/libcurl-gnutls.so.4; do
    if [[ -e "$curl" ]]; then preload="$preload $curl"; break; fi
done
exec xvfb-run -a -s "-screen 0 1920x1080x24" env LD_PRELOAD="$preload" ./build-asan/tests/brelix_tests "$@"
