#!/usr/bin/env bash
# Installs the packages that are missing, builds the plug-ins (and the standalone program, when the
# project has it) in Release in ./build-release, installs the plug-ins without their debug
# information into ~/.vst3 and ~/.vst, and starts the standalone program.
#     scripts/run.sh               build, install and start
#     scripts/run.sh --uninstall   remove what it installed (the same as scripts/uninstall.sh)
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-}" in
  "") ;;
  --uninstall) exec scripts/uninstall.sh ;;
  *)
    echo "usage: scripts/run.sh [--uninstall]" >&2
    exit 2
    ;;
esac

# Release code with debug information: the copies in the build folder keep it, the installed
# copies are stripped. Tests and benchmarks are not configured at all.
export BRELIX_BUILD_DIR="${BRELIX_BUILD_DIR:-build-release}"
export BRELIX_CMAKE_ARGS="-DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS=-g -DCMAKE_CXX_FLAGS=-g -DBRELIX_BUILD_TESTS=OFF -DBRELIX_BUILD_BENCH=OFF ${BRELIX_CMAKE_ARGS:-}"
source scripts/common.sh

scripts/setup.sh
configure_if_needed
# Brings the build files up to date with the CMake files first, so that the list of targets is
# current (a CMake change may have added the standalone program).
run_logged "$log_dir/configure.log" cmake --build "$build_dir" --target build.ninja

targets=(Brelix_VST3 Brelix_VST)
if cmake --build "$build_dir" --target help 2>/dev/null | grep -q '^Brelix_Standalone:'; then
  targets+=(Brelix_Standalone)
fi
scripts/build.sh "${targets[@]}"

artefacts="$build_dir/Brelix_artefacts/Release"
stage "Installing the plug-ins"

# Removes the half-made copy when the installation stops part way.
temporary=""
trap 'if [ -n "$temporary" ]; then rm -rf -- "$temporary"; fi' EXIT

# install_plugin SOURCE DESTINATION: copies a plug-in file or bundle beside DESTINATION under a
# hidden name (which hosts do not scan), strips its shared objects and renames it into place.
install_plugin() {
  local source="$1" destination="$2"
  local folder
  folder="$(dirname "$destination")"
  mkdir -p "$folder"
  temporary="$(mktemp -d "$folder/.$(basename "$destination").XXXXXX")"
  cp -R "$source" "$temporary/plugin"
  if [ -d "$temporary/plugin" ]; then
    find "$temporary/plugin" -type f -name '*.so' -exec strip --strip-unneeded {} +
  else
    strip --strip-unneeded "$temporary/plugin"
  fi
  chmod -R u+rwX,go+rX "$temporary/plugin"
  if [ -d "$destination" ] && [ ! -L "$destination" ]; then
    # A folder cannot be renamed over another one: move the old bundle aside first.
    mv "$destination" "$temporary/old"
  fi
  mv -fT "$temporary/plugin" "$destination"
  rm -rf -- "$temporary"
  temporary=""
  echo "    $destination ($(du -sh "$destination" | cut -f1))"
}

install_plugin "$artefacts/VST3/Brelix.vst3" "$HOME/.vst3/Brelix.vst3"
install_plugin "$artefacts/VST/Brelix.so" "$HOME/.vst/Brelix.so"
echo "    (copies with debug information: $artefacts)"

standalone="$artefacts/Standalone/Brelix"
if [ -x "$standalone" ]; then
  if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: not starting the standalone program. Start it later with $standalone"
    exit 0
  fi
  stage "Starting $standalone"
  trap - EXIT
  exec "$standalone"
fi
