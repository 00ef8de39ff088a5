#!/usr/bin/env bash
# Builds every plug-in (Release) and installs the VST3 bundles into ~/.vst3.
# Usage: scripts/build.sh [build-folder]
set -euo pipefail
source "$(dirname "$0")/env.sh"
BUILD="${1:-$OV_ROOT/build}"

cmake -S "$OV_ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$BUILD" -j "$OV_JOBS"

mkdir -p "$HOME/.vst3"
found=0
while IFS= read -r -d '' bundle; do
    rm -rf "$HOME/.vst3/$(basename "$bundle")"
    cp -R "$bundle" "$HOME/.vst3/"
    echo "installed $HOME/.vst3/$(basename "$bundle")"
    found=1
done < <(find "$BUILD/plugins" -path '*_artefacts/Release/VST3/*.vst3' -maxdepth 6 -prune -print0 2>/dev/null)
[ "$found" = 1 ] || echo "no plug-in bundles were built"
