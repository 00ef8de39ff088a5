#!/usr/bin/env bash
# Runs a command inside a fresh virtual X display with openbox as its window manager (JUCE 7.0.5
# needs a window manager for windows to open). Without Xvfb the command runs as it is.
# OV_NO_WINDOW_MANAGER=1: a fresh display of its own with no window manager, also when called
# inside another display. Only for Wine, whose X11 driver then places and sizes windows itself.
set -euo pipefail
if [ -n "${OV_NO_WINDOW_MANAGER:-}" ]; then
    if [ -z "${OV_IN_BARE_DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
        export OV_IN_BARE_DISPLAY=1
        exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$@"
    fi
    exec "$@"
fi
if [ -z "${OV_IN_DISPLAY:-}" ] && command -v xvfb-run >/dev/null && command -v openbox >/dev/null; then
    export OV_IN_DISPLAY=1
    exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$@"
fi
if [ -n "${OV_IN_DISPLAY:-}" ] && [ -n "${DISPLAY:-}" ]; then
    openbox >/dev/null 2>&1 &
    wm=$!
    trap 'kill $wm 2>/dev/null || true' EXIT
    sleep 0.5
fi
"$@"
