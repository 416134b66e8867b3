#!/usr/bin/env bash
# Removes what scripts/run.sh installed: the plug-ins, the standalone program, its desktop entry
# and its icon. The build folders, and the presets, settings and MIDI-learn assignments in the data
# folder, stay where they are.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/installed.sh

removed=0
for path in "${installed_paths[@]}"; do
  if [ -e "$path" ] || [ -L "$path" ]; then
    rm -rf -- "$path"
    echo "Removed $path"
    removed=$((removed + 1))
  fi
  # Left behind by an installation that was stopped part way.
  for leftover in "$(dirname "$path")/.$(basename "$path")".??????; do
    if [ -e "$leftover" ]; then
      rm -rf -- "$leftover"
    fi
  done
done

if [ "$removed" -eq 0 ]; then
  echo "Brelix is not installed in $HOME: nothing to remove."
fi
