#!/usr/bin/env bash
# Configures and builds Brelix in ./build (Release with debug info). Arguments name targets to build
# (default: everything); arguments that start with "-" go to `cmake --build` as they are.
set -euo pipefail
cd "$(dirname "$0")/.."

export CCACHE_SLOPPINESS=time_macros
export CCACHE_BASEDIR="$PWD"
# Share cached objects between checkouts in different folders.
export CCACHE_NOHASHDIR=1
jobs="${BRELIX_JOBS:-$(nproc)}"
build_dir="${BRELIX_BUILD_DIR:-build}"

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${BRELIX_CMAKE_ARGS:-} >/dev/null
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  cmake --build "$build_dir" -j "$jobs" --target "$@"
else
  cmake --build "$build_dir" -j "$jobs" "$@"
fi
