#!/usr/bin/env bash
# Installs what is missing, builds Brelix, installs the plug-ins into the user's plug-in folders
# and starts the standalone program when it has been built.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/build.sh
build_dir="${BRELIX_BUILD_DIR:-build}"
artefacts="$build_dir/Brelix_artefacts/RelWithDebInfo"

mkdir -p "$HOME/.vst3" "$HOME/.vst"
rm -rf "$HOME/.vst3/Brelix.vst3"
cp -r "$artefacts/VST3/Brelix.vst3" "$HOME/.vst3/"
cp "$artefacts/VST/Brelix.so" "$HOME/.vst/Brelix.so"
echo "Installed $HOME/.vst3/Brelix.vst3 and $HOME/.vst/Brelix.so"

standalone="$artefacts/Standalone/Brelix"
if [ -x "$standalone" ]; then
  exec "$standalone"
else
  echo "The standalone program is not part of this build yet."
fi
