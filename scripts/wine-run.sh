#!/usr/bin/env bash
# Runs a Windows program under wine64: the Windows build's CMAKE_CROSSCOMPILING_EMULATOR, so
# CTest and gtest's test discovery start every test program through it. When the program fails,
# its exit status is said, and so is a program that ended without printing anything (a Wine
# process that died before the program ran), so such an end is never taken for a test result or
# retried unseen.
# The program's output goes through files, passed on when it ends (or when the run is stopped):
# Wine's own helper processes can inherit a program's output, and a pipe they hold open would
# keep the reader (CTest) waiting after the program has ended.
# Usage: scripts/wine-run.sh <program.exe> [arguments...]   (uses WINEPREFIX as it is)
set -uo pipefail
WINE="${OV_WINE:-$(command -v wine64 || echo /usr/lib/wine/wine64)}"
export WINEDEBUG="${WINEDEBUG:--all}"

work="$(mktemp -d)"
pass_on()
{
    cat "$work/out"
    cat "$work/err" >&2
    rm -rf "$work"
}
trap 'pass_on; exit 143' TERM INT
"$WINE" "$@" > "$work/out" 2> "$work/err" < /dev/null &
wine_pid=$!
wait "$wine_pid"
status=$?
printed=0
[ -s "$work/out" ] || [ -s "$work/err" ] && printed=1
pass_on
if [ "$status" -ne 0 ]; then
    if [ "$printed" = 1 ]; then
        echo "wine-run: $(basename "$1") exited with status $status" >&2
    else
        echo "wine-run: $(basename "$1") exited with status $status and printed nothing" >&2
    fi
fi
exit "$status"
