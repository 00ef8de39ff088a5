#!/usr/bin/env bash
# Cross-builds everything for 64-bit Windows (scripts/build-windows.sh) and runs its tests under
# Wine: every test program CTest knows there, with wine64 as the emulator, and the check that each
# VST3 module exports only the VST3 entry points and imports only Windows system DLLs. The run
# has a Wine prefix and HOME of its own in the build tree, made fresh each time, and runs under
# Xvfb with openbox (scripts/with-display.sh) for the tests that open windows.
# Usage: scripts/test-windows.sh [build-folder [ctest arguments...]]   (default build-windows)
# OV_WINDOWS_TEST_TARGETS="a b" builds only those targets (and the bundles) before the run.
set -euo pipefail
source "$(dirname "$0")/env.sh"
BUILD="${1:-$OV_ROOT/build-windows}"
shift || true
mkdir -p "$BUILD"
BUILD="$(cd "$BUILD" && pwd)"

OV_WINDOWS_TARGETS="${OV_WINDOWS_TEST_TARGETS:-all}" "$OV_ROOT/scripts/build-windows.sh" "$BUILD"

WINE="$(command -v wine64 || echo /usr/lib/wine/wine64)"
WINESERVER="$(command -v wineserver || echo /usr/lib/wine/wineserver)"
export OV_WINE="$WINE"
export WINEPREFIX="$BUILD/wine/prefix"
export WINEARCH=win64
export WINEDEBUG=-all
# Wine links the prefix's user folders into HOME: a HOME of the run's own keeps a real one clean.
export HOME="$BUILD/wine/home"
rm -rf "$BUILD/wine"
mkdir -p "$HOME"

# No Mono or Gecko: nothing here needs them, and their installers would wait for a click.
if ! WINEDLLOVERRIDES="mscoree,mshtml=" "$WINE" wineboot --init > "$BUILD/wine/wineboot.log" 2>&1; then
    cat "$BUILD/wine/wineboot.log" >&2
    echo "test-windows: creating the Wine prefix failed" >&2
    exit 1
fi
# Then one wine server for the whole run (each program starts in well under a second), ended
# with the run; it starts only once the prefix's first server has gone.
timeout 120 "$WINESERVER" -w || true
"$WINESERVER" -p || echo "test-windows: no persistent wine server; each program starts its own" >&2
trap '"$WINESERVER" -k 2>/dev/null || true' EXIT

"$OV_ROOT/scripts/with-display.sh" ctest --test-dir "$BUILD" --output-on-failure \
    -j "$OV_JOBS" --timeout 600 "$@"
