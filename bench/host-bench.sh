#!/usr/bin/env bash
# Builds the plug-ins and the host benchmark, then measures Brelix's VST3 and VST2 beside the peer
# instrument (see bench/README.md). Arguments go to the benchmark program, e.g. --rounds 11.
# Runs under a virtual display when there is none, so the first editor is measured too.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

scripts/build.sh brelix_host_bench
program="$build_dir/bench/host/brelix_host_bench"

stage "Measuring (one process per run; the machine should be otherwise idle)"
if [ -n "${DISPLAY:-}" ] || ! command -v xvfb-run >/dev/null; then
  "$program" "$@"
else
  xvfb-run -a -s "-screen 0 1920x1080x24" "$program" "$@"
fi
