#!/usr/bin/env bash
# Builds the plug-ins and the host benchmark, then measures Brelix's VST3 and VST2 beside the peer
# instrument (see bench/README.md). Arguments go to the benchmark program, e.g. --rounds 11.
# Runs under a virtual display when there is none, so the first editor is measured too.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

# --like-desktop (first argument): the virtual display as a desktop offers it, with a window
# manager (openbox, a benchmark-only dependency) and a 60 Hz mode, so that the framework's windows
# take the display's rate for their vertical-blank timers (a bare virtual display tells none, and
# they run at 100 Hz).
like_desktop=false
if [ "${1:-}" = "--like-desktop" ]; then
  like_desktop=true
  shift
  if ! command -v openbox >/dev/null || ! command -v xrandr >/dev/null; then
    echo "--like-desktop needs openbox and xrandr (apt-get install -y openbox x11-xserver-utils)" >&2
    exit 2
  fi
fi

scripts/build.sh brelix_host_bench
program="$build_dir/bench/host/brelix_host_bench"

stage "Measuring (one process per run; the machine should be otherwise idle)"
if $like_desktop; then
  xvfb-run -a -s "-screen 0 1920x1080x24" bash -c '
    openbox >/dev/null 2>&1 &
    manager=$!
    sleep 1
    xrandr --newmode 1920x1080_60 173.00 1920 2048 2248 2576 1080 1083 1088 1120 -hsync +vsync &&
      xrandr --addmode screen 1920x1080_60 && xrandr --output screen --mode 1920x1080_60 ||
      echo "(could not set a 60 Hz mode)" >&2
    "$0" "$@"
    status=$?
    kill "$manager"
    exit "$status"' "$program" "$@"
elif [ -n "${DISPLAY:-}" ] || ! command -v xvfb-run >/dev/null; then
  "$program" "$@"
else
  xvfb-run -a -s "-screen 0 1920x1080x24" "$program" "$@"
fi
