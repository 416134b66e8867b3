#!/usr/bin/env bash
# Removes the plug-ins that scripts/run.sh installed. The build folders, and the presets, settings
# and MIDI-learn assignments in the data folder, stay where they are.
set -euo pipefail

removed=0
for path in "$HOME/.vst3/Brelix.vst3" "$HOME/.vst/Brelix.so"; do
  if [ -e "$path" ] || [ -L "$path" ]; then
    rm -rf -- "$path"
    echo "Removed $path"
    removed=$((removed + 1))
  fi
done
# Left behind by an installation that was stopped part way.
for leftover in "$HOME"/.vst3/.Brelix.vst3.?????? "$HOME"/.vst/.Brelix.so.??????; do
  if [ -e "$leftover" ]; then
    rm -rf -- "$leftover"
  fi
done

if [ "$removed" -eq 0 ]; then
  echo "Brelix's plug-ins are not installed in $HOME/.vst3 or $HOME/.vst: nothing to remove."
fi
