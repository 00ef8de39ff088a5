#!/usr/bin/env bash
# Runs a Windows program under wine64: the Windows build's CMAKE_CROSSCOMPILING_EMULATOR, so
# CTest and gtest's test discovery start every test program through it. The program's output
# passes through unchanged; when it fails, its exit status is said, and so is a program that
# ended without printing anything (a Wine process that died before the program ran), so such
# an end is never taken for a test result or retried unseen.
# Usage: scripts/wine-run.sh <program.exe> [arguments...]   (uses WINEPREFIX as it is)
set -uo pipefail
WINE="${OV_WINE:-$(command -v wine64 || echo /usr/lib/wine/wine64)}"
export WINEDEBUG="${WINEDEBUG:--all}"

printed="$(mktemp)"
trap 'rm -f "$printed"' EXIT
# Each stream is copied to its own place and into one file, only to learn whether anything came.
exec {out}> >(tee -a "$printed")
out_pid=$!
exec {err}> >(tee -a "$printed" >&2)
err_pid=$!
"$WINE" "$@" >&"$out" 2>&"$err"
status=$?
exec {out}>&- {err}>&-
wait "$out_pid" "$err_pid" 2>/dev/null

if [ "$status" -ne 0 ]; then
    if [ -s "$printed" ]; then
        echo "wine-run: $(basename "$1") exited with status $status" >&2
    else
        echo "wine-run: $(basename "$1") exited with status $status and printed nothing" >&2
    fi
fi
exit "$status"
