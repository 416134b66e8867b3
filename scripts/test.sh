#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

scripts/setup.sh
scripts/build.sh
stage "Running the tests"
# Tests that open windows or use the clipboard need a display: give the whole run a virtual one.
status=0
xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --test-dir "$build_dir" --output-on-failure --no-tests=error -j "$jobs" || status=$?
# CTest counts skipped tests but does not say why they skipped.
scripts/skipped-tests.sh "$build_dir/Testing/Temporary/LastTest.log"
exit "$status"
