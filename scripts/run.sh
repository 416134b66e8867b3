#!/usr/bin/env bash
# Installs the packages that are missing, builds the plug-ins and the standalone program in
# ./build (the folder and configuration that scripts/test.sh builds in, so that neither compiles
# again what the other has compiled), installs them without their debug information (the plug-ins
# into ~/.vst3 and ~/.vst, the program into ~/.local/bin with its desktop entry and icon), and
# starts the program.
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

# Release code with debug information (scripts/common.sh): the copies in the build folder keep it,
# the installed copies are stripped.
source scripts/common.sh
source scripts/installed.sh

scripts/setup.sh
configure_if_needed
# Brings the build files up to date with the CMake files first, so that the list of targets is
# current: in the configure step's log when it configured just now, else as a run of its own.
if ! $configured_now; then
  start_log "$log_dir/configure.log"
fi
run_logged "$log_dir/configure.log" cmake --build "$build_dir" --target build.ninja

targets=(Brelix_VST3 Brelix_VST)
standalone=false
if cmake --build "$build_dir" --target help 2>/dev/null | grep -q '^Brelix_Standalone:'; then
  targets+=(Brelix_Standalone)
  standalone=true
fi
scripts/build.sh "${targets[@]}"

artefacts="$build_dir/Brelix_artefacts/Release"
stage "Installing"

# Removes the half-made copy when the installation stops part way.
temporary=""
trap 'if [ -n "$temporary" ]; then rm -rf -- "$temporary"; fi' EXIT

# install_copy SOURCE DESTINATION [strip]: copies a file or a bundle beside DESTINATION under a
# hidden name (which hosts and menus do not read), strips its executable code when asked, and
# renames it into place, so that DESTINATION is never half written.
install_copy() {
  local source="$1" destination="$2" strip="${3:-}"
  local folder
  folder="$(dirname "$destination")"
  mkdir -p "$folder"
  temporary="$(mktemp -d "$folder/.$(basename "$destination").XXXXXX")"
  cp -R "$source" "$temporary/new"
  if [ "$strip" = strip ]; then
    if [ -d "$temporary/new" ]; then
      find "$temporary/new" -type f -name '*.so' -exec strip --strip-unneeded {} +
    else
      strip --strip-unneeded "$temporary/new"
    fi
  fi
  chmod -R u+rwX,go+rX "$temporary/new"
  if [ -d "$destination" ] && [ ! -L "$destination" ]; then
    # A folder cannot be renamed over another one: move the old bundle aside first.
    mv "$destination" "$temporary/old"
  fi
  mv -fT "$temporary/new" "$destination"
  rm -rf -- "$temporary"
  temporary=""
  echo "    $destination ($(du -sh "$destination" | cut -f1))"
}

install_copy "$artefacts/VST3/Brelix.vst3" "$installed_vst3" strip
install_copy "$artefacts/VST/Brelix.so" "$installed_vst2" strip

if $standalone; then
  install_copy "$artefacts/Standalone/Brelix" "$installed_program" strip
  install_copy resources/desktop/brelix.png "$installed_icon"
  # The desktop entry starts the installed program by its full path, as ~/.local/bin need not be
  # on the desktop session's PATH; a path with characters that the entry would have to escape
  # keeps the plain program name.
  entry="$(mktemp)"
  while IFS= read -r line; do
    if [[ "$line" = Exec=* && "$installed_program" =~ ^[A-Za-z0-9/._+@\ -]+$ ]]; then
      printf 'Exec="%s"\n' "$installed_program"
    else
      printf '%s\n' "$line"
    fi
  done <resources/desktop/brelix.desktop >"$entry"
  install_copy "$entry" "$installed_desktop_entry"
  rm -f "$entry"
fi
echo "    (the copies with debug information stay in $artefacts)"

if $standalone; then
  if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: the standalone program is not started. Start it later with $installed_program"
    exit 0
  fi
  stage "Starting $installed_program"
  trap - EXIT
  exec "$installed_program"
fi
