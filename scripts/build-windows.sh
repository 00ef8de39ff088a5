#!/usr/bin/env bash
# Cross-builds the plug-ins for 64-bit Windows with MinGW-w64 (Release): each VST3 bundle
# (<Name>.vst3/Contents/x86_64-win/<Name>.vst3) and Standalone .exe, copied into
# <build-folder>/bundles and <build-folder>/standalone, and the family's installer made from those
# bundles with makensis, in <build-folder>/installer. Needs scripts/install-deps.sh first; the
# MinGW libpng and libjpeg it builds into <build-folder>/deps are built here if they are missing.
# OV_WINDOWS_TARGETS=all builds the test programs too (scripts/test-windows.sh does); a list of
# target names builds those beside the bundles.
# Usage: scripts/build-windows.sh [build-folder]   (default build-windows)
set -euo pipefail
source "$(dirname "$0")/env.sh"
BUILD="${1:-$OV_ROOT/build-windows}"
mkdir -p "$BUILD"
BUILD="$(cd "$BUILD" && pwd)"
# At most four jobs: the MinGW build of JUCE's modules is the heaviest of the run.
WINDOWS_JOBS="${OV_WINDOWS_JOBS:-$((OV_JOBS < 4 ? OV_JOBS : 4))}"

OV_JOBS="$WINDOWS_JOBS" "$OV_ROOT/scripts/windows-deps.sh" "$BUILD/deps"

cmake -S "$OV_ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$OV_ROOT/cmake/mingw-w64-x86_64.cmake" -DOV_MINGW_DEPS="$BUILD/deps"

plugins=(OrvaneEQ OrvaneSaturator OrvaneDrumGate OrvaneDistortion OrvaneTransientShaper
         OrvaneCompressor)
if [ "${OV_WINDOWS_TARGETS:-}" = all ]; then
    cmake --build "$BUILD" -j "$WINDOWS_JOBS"
else
    targets=()
    for plugin in "${plugins[@]}"; do targets+=("${plugin}_VST3" "${plugin}_Standalone"); done
    # shellcheck disable=SC2206
    targets+=(${OV_WINDOWS_TARGETS:-})
    cmake --build "$BUILD" -j "$WINDOWS_JOBS" --target "${targets[@]}"
fi

rm -rf "$BUILD/bundles" "$BUILD/standalone"
mkdir -p "$BUILD/bundles" "$BUILD/standalone"
for plugin in "${plugins[@]}"; do
    artefacts="$BUILD/plugins"
    bundle="$(find "$artefacts" -path "*/${plugin}_artefacts/Release/VST3/*.vst3" -prune | head -n 1)"
    app="$(find "$artefacts" -path "*/${plugin}_artefacts/Release/Standalone/*.exe" | head -n 1)"
    [ -n "$bundle" ] && [ -n "$app" ] || { echo "$plugin: no bundle or Standalone built" >&2; exit 1; }
    cp -R "$bundle" "$BUILD/bundles/"
    cp "$app" "$BUILD/standalone/"
done

# The family's installer, from the bundles just copied (resources/installer/OrvaneAudio.nsi).
command -v makensis > /dev/null ||
    { echo "makensis not found: scripts/install-deps.sh installs nsis" >&2; exit 1; }
rm -rf "$BUILD/installer"
mkdir -p "$BUILD/installer"
makensis -V2 -DOV_FAMILY="$BUILD/resources/installer/family.nsh" -DOV_BUNDLES="$BUILD/bundles" \
         -DOV_OUT_DIR="$BUILD/installer" "$OV_ROOT/resources/installer/OrvaneAudio.nsi"
echo "Windows VST3 bundles in $BUILD/bundles, Standalone apps in $BUILD/standalone," \
     "installer in $BUILD/installer"
