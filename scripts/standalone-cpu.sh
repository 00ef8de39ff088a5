#!/usr/bin/env bash
# CPU of a Standalone plug-in in a real window, with audio flowing into it, as a user first sees it
# (neon on): the share of one core the whole process uses over a stretch of seconds.
#
#   scripts/standalone-cpu.sh [-s seconds] [-w warm-up seconds] [-v view] <Standalone executable>...
#
# view: shown (the default: the window visible and unobstructed), minimised, covered (a window
# over the whole screen) or desktop (the window manager on another desktop); the window is put
# there a second before the measured stretch starts.
#
# Each Standalone runs under its own Xvfb display with openbox (scripts/with-display.sh), in a
# fresh HOME (no appearance file: neon on), with ALSA pointed at a configuration of its own: the
# default device's capture side reads a fixed music-like signal (a kick every half second, a hat
# every eighth, a chord) from a pipe that a small feeder writes in real time, so the audio
# callback runs at 48 kHz as with a sound card; the playback side is ALSA's null device. The
# Standalone's settings open that device at 48 kHz in blocks of 512 with the input unmuted, under
# the name JUCE lists it by (a name it does not list makes it ignore the whole setup and open
# its own choice). The run fails unless the Standalone ran at that rate and block size: a small
# library preloaded into it logs the rate and period each ALSA stream it opens is set to.
# ALSA's file plugin returns one read of the pipe per capture read, and JUCE runs a callback on
# whatever came, so the feeder writes whole blocks (512 stereo floats: 4096 bytes, within the
# pipe's atomic write size): with smaller writes each callback would take a part of a block and
# the plug-in would run more blocks a second than 48 kHz asks for.
# Prints the whole process's share, the message thread's (the editor's refresh runs there), the
# audio callback's (the plug-in's own processing, which no editor change touches) and the whole
# less the audio callback (JUCE's timer thread makes up most of the rest), and the repaints a
# second that reach the X server, shown or not (counted by scripts/repaint-count.c, preloaded).
# scripts/window-probe.c puts the window out of sight. OV_PERF=<file> records a perf profile of
# the measured stretch. Not run in CI.
set -euo pipefail

seconds=15
warmup=5
view=shown
block=512 # the Standalone's buffer size and the feeder's write
while getopts "s:w:v:" opt; do
    case $opt in
        s) seconds=$OPTARG ;;
        w) warmup=$OPTARG ;;
        v) view=$OPTARG ;;
        *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ $# -gt 0 ] || { echo "usage: $0 [-s seconds] [-w warm-up] [-v view] <Standalone>..." >&2; exit 2; }
case $view in shown | minimised | covered | desktop) ;; *) echo "unknown view $view" >&2; exit 2 ;; esac

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=standalone-settings.sh
source "$here/standalone-settings.sh"
rate=48000
# What JUCE calls ALSA's "default" when no device hint lists it (none does in this configuration).
device="Default ALSA Output"
input_device="Default ALSA Input"
work="$(mktemp -d /tmp/ov-standalone-cpu-XXXXXX)"
feeder_pid=""
cleanup()
{
    [ -n "$feeder_pid" ] && kill "$feeder_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# The feeder: the signal, written to the pipe at $rate stereo float frames a second (paced by the
# clock, not by the reader); it opens the pipe again whenever its reader closes it.
cat > "$work/feed.c" <<'EOF'
#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <signal.h>
#include <stdint.h>
#include <time.h>
#include <unistd.h>

int main (int argc, char** argv)
{
    signal (SIGPIPE, SIG_IGN);
    const double rate = RATE, twoPi = 6.283185307179586;
    enum { chunk = BLOCK };
    float frames[2 * chunk];
    int64_t position = 0;
    uint32_t noise = 12345u;
    struct timespec next;
    for (;;)
    {
        int fd = open (argv[1], O_WRONLY);
        if (fd < 0)
            return 1;
        // The clock starts once a reader is there, so the stream starts without a burst.
        clock_gettime (CLOCK_MONOTONIC, &next);
        for (;;)
        {
            for (int i = 0; i < chunk; ++i, ++position)
            {
                const double t = (double) position / rate;
                const double beat = fmod (t, 0.5), eighth = fmod (t, 0.125);
                const double kick = 0.7 * exp (-beat / 0.12)
                                    * sin (twoPi * (50.0 + 60.0 * exp (-beat / 0.02)) * beat);
                noise = noise * 1664525u + 1013904223u;
                const double white = (double) (noise >> 8) / (double) (1u << 24) * 2.0 - 1.0;
                const double hat = 0.18 * exp (-eighth / 0.015) * white;
                const double chord = 0.08 * (sin (twoPi * 220.0 * t) + sin (twoPi * 329.63 * t));
                frames[2 * i] = (float) (kick + hat + chord);
                frames[2 * i + 1] = (float) (kick + 0.8 * hat + chord);
            }
            if (write (fd, frames, sizeof (frames)) < 0)
                break; // the reader went: wait for the next one
            next.tv_nsec += (long) (chunk * 1.0e9 / rate);
            while (next.tv_nsec >= 1000000000L)
            {
                next.tv_nsec -= 1000000000L;
                ++next.tv_sec;
            }
            clock_nanosleep (CLOCK_MONOTONIC, TIMER_ABSTIME, &next, NULL);
        }
        close (fd);
    }
}
EOF
cc -O2 -DBLOCK=$block -DRATE=$rate.0 -o "$work/feed" "$work/feed.c" -lm
cc -O2 -o "$work/window-probe" "$here/window-probe.c" -lX11
cc -O2 -shared -fPIC -o "$work/repaint-count.so" "$here/repaint-count.c" -ldl

# The rate and period of every ALSA stream the Standalone sets up, one line each in $OV_ALSA_LOG:
# "<pcm name> <playback|capture> <rate> <period>".
cat > "$work/alsa-log.c" <<'EOF'
#define _GNU_SOURCE
#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

int snd_pcm_hw_params (snd_pcm_t* pcm, snd_pcm_hw_params_t* params)
{
    static int (*real) (snd_pcm_t*, snd_pcm_hw_params_t*);
    if (real == NULL)
        real = (int (*) (snd_pcm_t*, snd_pcm_hw_params_t*)) dlsym (RTLD_NEXT, "snd_pcm_hw_params");
    const int result = real (pcm, params);
    const char* path = getenv ("OV_ALSA_LOG");
    unsigned int rate = 0;
    snd_pcm_uframes_t period = 0;
    int dir = 0;
    if (result == 0 && path != NULL && snd_pcm_hw_params_get_rate (params, &rate, &dir) == 0 &&
        snd_pcm_hw_params_get_period_size (params, &period, &dir) == 0)
    {
        FILE* log = fopen (path, "a");
        if (log != NULL)
        {
            fprintf (log, "%s %s %u %lu\n", snd_pcm_name (pcm),
                     snd_pcm_stream (pcm) == SND_PCM_STREAM_PLAYBACK ? "playback" : "capture", rate,
                     (unsigned long) period);
            fclose (log);
        }
    }
    return result;
}
EOF
cc -O2 -shared -fPIC -o "$work/alsa-log.so" "$work/alsa-log.c" -ldl -lasound

# check_alsa_streams <log> <name>: the last playback and capture streams the Standalone set up
# (ALSA names them by the devices "default" leads to) ran at $rate in periods of $block.
check_alsa_streams()
{
    local log="$1" name="$2" stream line
    for stream in playback capture; do
        line="$(awk -v s="$stream" '$2 == s' "$log" 2>/dev/null | tail -n 1)"
        echo "$name: ALSA $stream: ${line:-not opened}"
        if [ "$(echo "$line" | awk '{ print $3, $4 }')" != "$rate $block" ]; then
            echo "$name: the $stream stream did not run at $rate Hz in periods of $block" >&2
            return 1
        fi
    done
}

measure()
{
    local app="$1" name tag home
    name="$(basename "$app")"
    tag="${name// /_}" # ALSA takes no spaces in its paths
    home="$work/home-$tag"
    mkdir -p "$home/.config"
    mkfifo "$work/signal-$tag"

    cat > "$work/asound-$tag.conf" <<EOF
pcm.!default {
    type asym
    playback.pcm "ovnull"
    capture.pcm {
        type plug
        slave { pcm "ovsignal"; format FLOAT_LE; channels 2; rate $rate }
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
    head -c 8 /dev/zero > "$work/repaints-$tag"
    ov_write_standalone_settings "$home/.config/$name.settings" ALSA "$device" "$input_device" \
        "$rate.0" "$block"

    "$work/feed" "$work/signal-$tag" &
    feeder_pid=$!

    local figures
    figures="$(HOME="$home" XDG_CONFIG_HOME="$home/.config" \
        ALSA_CONFIG_PATH="$work/asound-$tag.conf" OV_ALSA_LOG="$work/alsa-$tag.log" \
        OV_PRELOAD="$work/alsa-log.so $work/repaint-count.so" OV_STANDALONE="$app" \
        OV_SECONDS="$seconds" OV_WARMUP="$warmup" OV_NAME="$name" OV_PROBE="$work/window-probe" OV_VIEW="$view" \
        OV_REPAINT_COUNT="$work/repaints-$tag" \
        "$here/with-display.sh" bash -c '
            LD_PRELOAD="$OV_PRELOAD" "$OV_STANDALONE" >/dev/null 2>&1 &
            pid=$!
            sleep "$OV_WARMUP"
            # utime + stime, counted after the name: a name with a space shifts the fields.
            cpu_ticks () { awk "{ sub (/^.*\\) /, \"\"); print \$12 + \$13 }" "$1"; }
            ticks () { cpu_ticks "/proc/$pid/stat"; }
            main_ticks () { cpu_ticks "/proc/$pid/task/$pid/stat"; }
            audio_ticks ()
            {
                for t in /proc/$pid/task/*; do
                    [ "$(cat "$t/comm" 2>/dev/null)" = "JUCE ALSA" ] &&
                        cpu_ticks "$t/stat" 2>/dev/null
                done | awk "{ s += \$1 } END { print s + 0 }"
            }
            if ! kill -0 "$pid" 2>/dev/null; then echo "$OV_NAME: did not start" >&2; exit 1; fi
            # The first word of the count file, as a number.
            repaints () { od -An -t d8 -N 8 "$OV_REPAINT_COUNT" | tr -d " "; }
            "$OV_PROBE" "$pid" "$OV_VIEW" > /dev/null &
            probe=$!
            sleep 1
            kill -0 "$probe" 2>/dev/null || { echo "$OV_NAME: no window found" >&2; exit 1; }
            start=$(ticks)
            repaints_start=$(repaints)
            main_start=$(main_ticks)
            audio_start=$(audio_ticks)
            if [ -n "${OV_PERF:-}" ]; then
                perf record --call-graph dwarf,16000 -F 300 -o "$OV_PERF" -p "$pid" \
                    -- sleep "$OV_SECONDS" >/dev/null 2>&1
            else
                sleep "$OV_SECONDS"
            fi
            end=$(ticks)
            repaints_end=$(repaints)
            main_end=$(main_ticks)
            audio_end=$(audio_ticks)
            kill "$pid" "$probe" 2>/dev/null || true
            wait "$pid" "$probe" 2>/dev/null || true
            line="%s, %s: %.1f%% of one core over %d s (message thread %.1f%%, audio thread"
            line="$line %.1f%%, all but the audio thread %.1f%%), %.1f repaints a second"
            awk -v n="$OV_NAME" -v d=$((end - start)) -v m=$((main_end - main_start)) \
                -v a=$((audio_end - audio_start)) -v hz="$(getconf CLK_TCK)" -v s="$OV_SECONDS" \
                -v f="$line" -v v="$OV_VIEW" -v r=$((repaints_end - repaints_start)) \
                "BEGIN { printf f \"\\n\", n, v, 100.0 * d / hz / s, s, 100.0 * m / hz / s, \
                         100.0 * a / hz / s, 100.0 * (d - a) / hz / s, r / s }"
        ')" || failed=1

    kill "$feeder_pid" 2>/dev/null || true
    wait "$feeder_pid" 2>/dev/null || true
    feeder_pid=""

    # Figures at another rate or block size than asked for are not given.
    if check_alsa_streams "$work/alsa-$tag.log" "$name"; then
        [ -z "$figures" ] || echo "$figures"
    else
        failed=1
    fi
}

failed=0
for app in "$@"; do
    measure "$app"
done
exit $failed
