#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

scripts/setup.sh
scripts/build.sh
stage "Running the tests"
# Tests that open windows or use the clipboard need a display: give the whole run a virtual one.
xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --test-dir "$build_dir" --output-on-failure --no-tests=error -j "$jobs"
