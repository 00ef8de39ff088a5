#!/usr/bin/env bash
# Builds everything and runs every test: the main Release build (under a virtual X display with
# a window manager, for the tests that open windows), the preset core under AddressSanitizer
# and UndefinedBehaviorSanitizer, the tests where threads meet under ThreadSanitizer, then the
# Windows build and its tests under Wine (scripts/test-windows.sh, in build-windows or
# OV_WINDOWS_BUILD). Any step failing fails the run.
# Usage: scripts/test.sh [build-folder]
set -euo pipefail
source "$(dirname "$0")/env.sh"
BUILD="${1:-$OV_ROOT/build}"

cmake -S "$OV_ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$BUILD" -j "$OV_JOBS"

ASAN="$BUILD-asan"
cmake -S "$OV_ROOT" -B "$ASAN" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DOV_BUILD_JUCE=OFF -DOV_SANITIZE=address,undefined
cmake --build "$ASAN" -j "$OV_JOBS"

# Thread-sanitised build of the tests labelled "tsan" (threads meeting in the engine, designer
# and preset manager), only when there are any.
TSAN="$BUILD-tsan"
cmake -S "$OV_ROOT" -B "$TSAN" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOV_SANITIZE=thread
cmake --build "$TSAN" -j "$OV_JOBS" --target ov_tsan_tests

status=0
"$OV_ROOT/scripts/with-display.sh" ctest --test-dir "$BUILD" --output-on-failure -j "$OV_JOBS" \
    --timeout 600 || status=1
ctest --test-dir "$ASAN" --output-on-failure -j "$OV_JOBS" --timeout 600 || status=1
if [ -n "$(ctest --test-dir "$TSAN" -N -L tsan 2>/dev/null | grep -E '^ *Test +#')" ]; then
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
        "$OV_ROOT/scripts/with-display.sh" ctest --test-dir "$TSAN" -L tsan --output-on-failure \
        -j "$OV_JOBS" --timeout 900 || status=1
fi

# The Windows build and its tests, after the Linux ones.
"$OV_ROOT/scripts/test-windows.sh" "${OV_WINDOWS_BUILD:-$OV_ROOT/build-windows}" || status=1
exit $status
