# shellcheck shell=bash disable=SC2034
# Sourced by run.sh and uninstall.sh: where run.sh installs Brelix in the user's home.

data_home="${XDG_DATA_HOME:-}"
# The XDG rule: a relative or empty value is ignored.
[[ "$data_home" = /* ]] || data_home="$HOME/.local/share"

installed_vst3="$HOME/.vst3/Brelix.vst3"
installed_vst2="$HOME/.vst/Brelix.so"
installed_program="$HOME/.local/bin/Brelix"
installed_icon="$data_home/icons/hicolor/256x256/apps/brelix.png"
installed_desktop_entry="$data_home/applications/brelix.desktop"
installed_paths=("$installed_vst3" "$installed_vst2" "$installed_program" "$installed_icon" "$installed_desktop_entry")
