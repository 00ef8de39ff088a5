#!/usr/bin/env bash
# The Windows twin of scripts/standalone-cpu.sh: CPU of a Windows Standalone plug-in under Wine in
# a real window, with audio flowing into it, as a user first sees it (neon on): the share of one
# core its process uses over a stretch of seconds, and the wine server's share beside it (Wine
# runs part of every window and audio call there).
#
#   scripts/standalone-cpu-windows.sh [-s seconds] [-w warm-up seconds] [-v view] <Standalone.exe>...
#
# view, as for scripts/standalone-cpu.sh: shown (the default), minimised, covered or desktop.
#
# The signal and its feeder are those of scripts/standalone-cpu.sh (its feeder's source is taken
# from there, so both measure the same music-like signal, written into a pipe in real time in
# blocks of 512 stereo frames at 48 kHz). The Standalones run one after another under one Xvfb
# display with openbox (scripts/with-display.sh), in a Wine prefix and HOME of the run's own, with
# ALSA pointed at a configuration of each app's own: Wine's audio driver opens ALSA's default
# device, whose capture side reads the pipe and whose playback side is ALSA's null device. The
# app's settings (in the prefix's %APPDATA%) open Windows Audio on that device at 48 kHz in blocks
# of 512 with the input unmuted. Prints the process's share, its main thread's (the editor's
# refresh runs there), its audio thread's (JUCE's MinGW build names no thread, so: its busiest
# other thread over the stretch), the process less that thread, the wine server's, the repaints a second that
# reach the X server (scripts/repaint-count.c, preloaded), and the device, rate and block size
# the app saved when it was closed (what it ran with). OV_SPLIT=1 (needs perf) samples the main
# thread over the stretch and prints how much of it ran in the app's own code (its .exe: JUCE and
# the plug-in), the rest being Wine's (its DLLs, the system calls into its server and X, the
# kernel's page work). Not run in CI.
set -euo pipefail

seconds=15
warmup=8
view=shown
block=512
while getopts "s:w:v:" opt; do
    case $opt in
        s) seconds=$OPTARG ;;
        w) warmup=$OPTARG ;;
        v) view=$OPTARG ;;
        *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ $# -gt 0 ] || { echo "usage: $0 [-s seconds] [-w warm-up] [-v view] <Standalone.exe>..." >&2; exit 2; }
case $view in shown | minimised | covered | desktop) ;; *) echo "unknown view $view" >&2; exit 2 ;; esac

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=standalone-settings.sh
source "$here/standalone-settings.sh"
# One display for the whole run: Wine's desktop process stays with the display it started on.
if [ -z "${OV_IN_DISPLAY:-}" ]; then
    exec "$here/with-display.sh" "$0" -s "$seconds" -w "$warmup" -v "$view" "$@"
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
cc -O2 -DBLOCK=$block -DRATE=48000.0 -o "$work/feed" "$work/feed.c" -lm
cc -O2 -o "$work/window-probe" "$here/window-probe.c" -lX11
cc -O2 -shared -fPIC -o "$work/repaint-count.so" "$here/repaint-count.c" -ldl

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
# "<thread id> <ticks>" for each thread of the process.
thread_ticks()
{
    for t in /proc/"$1"/task/*; do
        echo "$(basename "$t") $(cpu_ticks "$t/stat" 2>/dev/null || echo 0)"
    done
}
# The most ticks a thread other than the main one took between two thread_ticks lists.
busiest_other()
{
    awk -v main="$3" 'FNR == NR { at[$1] = $2; next }
                      $1 != main { d = $2 - at[$1]; if (d > most) most = d }
                      END { print most + 0 }' "$1" "$2"
}
# The first word of the repaint count file, as a number.
repaints() { od -An -t d8 -N 8 "$1" | tr -d " "; }

measure()
{
    local app="$1" name tag settings pid start main_start server_start end main_end server_end
    local audio repaints_start repaints_end probe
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
    head -c 8 /dev/zero > "$work/repaints-$tag"
    ALSA_CONFIG_PATH="$work/asound-$tag.conf" OV_REPAINT_COUNT="$work/repaints-$tag" \
        LD_PRELOAD="$work/repaint-count.so" "$WINE" "$app" > /dev/null 2>&1 &
    pid=$!
    sleep "$warmup"
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "$name: did not start" >&2
        return 1
    fi
    "$work/window-probe" "$pid" "$view" > /dev/null &
    probe=$!
    sleep 1
    kill -0 "$probe" 2>/dev/null || { echo "$name: no window found" >&2; return 1; }
    start=$(cpu_ticks "/proc/$pid/stat")
    main_start=$(cpu_ticks "/proc/$pid/task/$pid/stat")
    thread_ticks "$pid" > "$work/threads-start"
    server_start=$(cpu_ticks "/proc/$server_pid/stat")
    repaints_start=$(repaints "$work/repaints-$tag")
    if [ "${OV_SPLIT:-0}" = 1 ]; then
        perf record -q -F 499 -t "$pid" -o "$work/main-$tag.perf" -- sleep "$seconds" > /dev/null 2>&1
        # The .exe's image: from where Wine mapped its headers, as long as the headers say (Wine
        # copies some sections in rather than mapping them from the file).
        local base pe size
        base=$(grep -F "$(basename "$app")" "/proc/$pid/maps" | awk '{ print $1 }' | sort |
               head -n 1 | cut -d- -f1)
        pe=$(od -An -t u4 -j 60 -N 4 "$app" | tr -d ' ')
        size=$(od -An -t u4 -j $((pe + 80)) -N 4 "$app" | tr -d ' ')
        printf '%s-%x\n' "$base" $((0x$base + size)) > "$work/image-$tag"
    else
        sleep "$seconds"
    fi
    end=$(cpu_ticks "/proc/$pid/stat")
    main_end=$(cpu_ticks "/proc/$pid/task/$pid/stat")
    thread_ticks "$pid" > "$work/threads-end"
    audio=$(busiest_other "$work/threads-start" "$work/threads-end" "$pid")
    server_end=$(cpu_ticks "/proc/$server_pid/stat")
    repaints_end=$(repaints "$work/repaints-$tag")
    kill "$probe" 2>/dev/null || true
    wait "$probe" 2>/dev/null || true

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
    awk -v n="$name" -v v="$view" -v d=$((end - start)) -v m=$((main_end - main_start)) \
        -v a="$audio" -v w=$((server_end - server_start)) \
        -v r=$((repaints_end - repaints_start)) -v hz="$(getconf CLK_TCK)" -v s="$seconds" \
        -v setup="${setup:-none saved}" \
        'BEGIN { printf "%s, %s: %.1f%% of one core over %d s (main thread %.1f%%, audio thread %.1f%%, all but the audio thread %.1f%%, wine server %.1f%%), %.1f repaints a second; device: %s\n",
                 n, v, 100.0 * d / hz / s, s, 100.0 * m / hz / s, 100.0 * a / hz / s,
                 100.0 * (d - a) / hz / s, 100.0 * w / hz / s, r / s, setup }'
    if [ "${OV_SPLIT:-0}" = 1 ]; then
        perf script -i "$work/main-$tag.perf" -F ip 2> /dev/null |
            awk -v m=$((main_end - main_start)) -v hz="$(getconf CLK_TCK)" -v s="$seconds" \
                'function pad(x) { x = tolower (x); sub (/^0x/, "", x); return substr ("0000000000000000", 1, 16 - length (x)) x }
                 FNR == NR { split ($1, r, "-"); lo[++n] = pad(r[1]); hi[n] = pad(r[2]); next }
                 { ip = pad($1); all++
                   for (i = 1; i <= n; i++) if (ip >= lo[i] && ip < hi[i]) { own++; break } }
                 END { if (all == 0) { print "  main thread: no samples"; exit }
                       t = 100.0 * m / hz / s
                       printf "  main thread: the app'"'"'s own code %.1f%% of one core, Wine'"'"'s and the kernel'"'"'s part %.1f%% (%d samples)\n",
                              t * own / all, t * (all - own) / all, all }' \
                "$work/image-$tag" -
    fi
}

for app in "$@"; do
    measure "$app"
done
