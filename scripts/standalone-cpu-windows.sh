#!/usr/bin/env bash
# The Windows twin of scripts/standalone-cpu.sh: CPU of a Windows Standalone plug-in under Wine in
# a real window, with audio flowing into it, as a user first sees it (neon on): the share of one
# core its process uses over a stretch of seconds, and the wine server's share beside it (Wine
# runs part of every window and audio call there).
#
#   scripts/standalone-cpu-windows.sh [-s seconds] [-w warm-up seconds] <Standalone.exe>...
#
# The signal and its feeder are those of scripts/standalone-cpu.sh (its feeder's source is taken
# from there, so both measure the same music-like signal, written into a pipe in real time in
# blocks of 512 stereo frames at 48 kHz). The Standalones run one after another under one Xvfb
# display with openbox (scripts/with-display.sh), in a Wine prefix and HOME of the run's own, with
# ALSA pointed at a configuration of each app's own: Wine's audio driver opens ALSA's default
# device, whose capture side reads the pipe and whose playback side is ALSA's null device. The
# app's settings (in the prefix's %APPDATA%) open Windows Audio on that device at 48 kHz in blocks
# of 512 with the input unmuted. Prints the process's share, its main thread's (the editor's
# refresh runs there) and the wine server's, and the device, rate and block size the app saved
# when it was closed (what it ran with). Not run in CI.
set -euo pipefail

seconds=15
warmup=8
block=512
while getopts "s:w:" opt; do
    case $opt in
        s) seconds=$OPTARG ;;
        w) warmup=$OPTARG ;;
        *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ $# -gt 0 ] || { echo "usage: $0 [-s seconds] [-w warm-up] <Standalone.exe>..." >&2; exit 2; }

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=standalone-settings.sh
source "$here/standalone-settings.sh"
# One display for the whole run: Wine's desktop process stays with the display it started on.
if [ -z "${OV_IN_DISPLAY:-}" ]; then
    exec "$here/with-display.sh" "$0" -s "$seconds" -w "$warmup" "$@"
fi

WINE="$(command -v wine64 || echo /usr/lib/wine/wine64)"
WINESERVER="$(command -v wineserver || echo /usr/lib/wine/wineserver)"
work="$(mktemp -d /tmp/ov-standalone-cpu-windows-XXXXXX)"
feeder_pid=""
server_pid=""
export WINEPREFIX="$work/prefix" WINEARCH=win64 WINEDEBUG=-all HOME="$work/home"
mkdir -p "$HOME"
cleanup()
{
    [ -n "$feeder_pid" ] && kill "$feeder_pid" 2>/dev/null || true
    "$WINESERVER" -k 2>/dev/null || true
    [ -n "$server_pid" ] && wait "$server_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# The feeder, as the Linux script builds it.
awk '/^cat > "\$work\/feed.c" <</ { inside = 1; next } inside && /^EOF$/ { exit } inside' \
    "$here/standalone-cpu.sh" > "$work/feed.c"
grep -q 'int main' "$work/feed.c" ||
    { echo "no feeder found in $here/standalone-cpu.sh" >&2; exit 1; }
cc -O2 -DBLOCK=$block -o "$work/feed" "$work/feed.c" -lm

# No Mono or Gecko: their installers would wait for a click.
WINEDLLOVERRIDES="mscoree,mshtml=" "$WINE" wineboot --init > "$work/wineboot.log" 2>&1 ||
    { cat "$work/wineboot.log" >&2; echo "creating the Wine prefix failed" >&2; exit 1; }
timeout 120 "$WINESERVER" -w || true
# The prefix's server, in the foreground of this script, so its CPU can be read.
"$WINESERVER" -f -p &
server_pid=$!
appdata="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming"

# utime + stime in clock ticks, counted after the name: a name with a space shifts the fields.
cpu_ticks() { awk '{ sub (/^.*\) /, ""); print $12 + $13 }' "$1"; }

measure()
{
    local app="$1" name tag settings pid start main_start server_start end main_end server_end
    name="$(basename "$app" .exe)"
    tag="${name// /_}" # ALSA takes no spaces in its paths
    mkfifo "$work/signal-$tag"

    cat > "$work/asound-$tag.conf" <<EOF
pcm.!default {
    type asym
    playback.pcm "ovnull"
    capture.pcm {
        type plug
        slave { pcm "ovsignal"; format FLOAT_LE; channels 2; rate 48000 }
    }
}
pcm.ovsignal {
    type file
    slave.pcm "ovnull"
    file "/dev/null"
    infile "$work/signal-$tag"
    format "raw"
}
pcm.ovnull { type null }
EOF
    # Wine's ALSA driver names ALSA's default device "Out: default" and "In: default".
    settings="$appdata/$name/$name.settings"
    ov_write_standalone_settings "$settings" "Windows Audio" "Out: default" "In: default" 48000 "$block"

    "$work/feed" "$work/signal-$tag" &
    feeder_pid=$!
    ALSA_CONFIG_PATH="$work/asound-$tag.conf" "$WINE" "$app" > /dev/null 2>&1 &
    pid=$!
    sleep "$warmup"
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "$name: did not start" >&2
        return 1
    fi
    start=$(cpu_ticks "/proc/$pid/stat")
    main_start=$(cpu_ticks "/proc/$pid/task/$pid/stat")
    server_start=$(cpu_ticks "/proc/$server_pid/stat")
    sleep "$seconds"
    end=$(cpu_ticks "/proc/$pid/stat")
    main_end=$(cpu_ticks "/proc/$pid/task/$pid/stat")
    server_end=$(cpu_ticks "/proc/$server_pid/stat")

    # Closed as a user closes it, so it saves the device set-up it ran with.
    "$WINE" taskkill /IM "$(basename "$app")" > /dev/null 2>&1 || true
    for _ in $(seq 1 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.2
    done
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    kill "$feeder_pid" 2>/dev/null || true
    wait "$feeder_pid" 2>/dev/null || true
    feeder_pid=""

    local setup
    setup="$(tr '\n' ' ' < "$settings" | grep -o '<DEVICESETUP[^>]*>' |
             grep -o '\(audioOutputDeviceName\|audioDeviceRate\|audioDeviceBufferSize\)="[^"]*"' |
             tr '\n' ' ' || true)"
    awk -v n="$name" -v d=$((end - start)) -v m=$((main_end - main_start)) \
        -v w=$((server_end - server_start)) -v hz="$(getconf CLK_TCK)" -v s="$seconds" \
        -v setup="${setup:-none saved}" \
        'BEGIN { printf "%s: %.1f%% of one core over %d s (main thread %.1f%%, wine server %.1f%%); device: %s\n",
                 n, 100.0 * d / hz / s, s, 100.0 * m / hz / s, 100.0 * w / hz / s, setup }'
}

for app in "$@"; do
    measure "$app"
done
