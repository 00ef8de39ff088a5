#!/usr/bin/env bash
# The Windows build's audio cost against the Linux build's: builds ov_audio_cost_bench (each
# plug-in's processBlock at the cases in bench/cost, 48 kHz stereo in blocks of 512) in the Linux
# and the Windows build with the benchmarks on, then runs the two in turns, both pinned to one core
# (OV_BENCH_CORE, default 0), the Windows one under wine64 in a Wine prefix of its own, and prints
# per case the median of each build's figures (thread CPU time, ns per sample per channel) and the
# median of the rounds' Windows / Linux ratios. Each round starts with the other build, so a
# change of the machine's load falls on both alike. Not part of CI; about five minutes after the
# builds. Run it on a quiet machine: the load averages are printed beside the table.
# Usage: scripts/windows-cost-ratio.sh [rounds [linux-build [windows-build]]]
#        (default 12 rounds, build and build-windows)
set -euo pipefail
source "$(dirname "$0")/env.sh"
ROUNDS="${1:-12}"
LINUX_BUILD="${2:-$OV_ROOT/build}"
WINDOWS_BUILD="${3:-$OV_ROOT/build-windows}"
CORE="${OV_BENCH_CORE:-0}"
WINDOWS_JOBS="${OV_WINDOWS_JOBS:-$((OV_JOBS < 4 ? OV_JOBS : 4))}"

echo "building ov_audio_cost_bench for Linux and Windows ..." >&2
cmake -S "$OV_ROOT" -B "$LINUX_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOV_BUILD_BENCHMARKS=ON \
    > /dev/null
cmake --build "$LINUX_BUILD" -j "$OV_JOBS" --target ov_audio_cost_bench > /dev/null
mkdir -p "$WINDOWS_BUILD"
WINDOWS_BUILD="$(cd "$WINDOWS_BUILD" && pwd)"
OV_JOBS="$WINDOWS_JOBS" "$OV_ROOT/scripts/windows-deps.sh" "$WINDOWS_BUILD/deps"
cmake -S "$OV_ROOT" -B "$WINDOWS_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$OV_ROOT/cmake/mingw-w64-x86_64.cmake" \
      -DOV_MINGW_DEPS="$WINDOWS_BUILD/deps" -DOV_BUILD_BENCHMARKS=ON > /dev/null
cmake --build "$WINDOWS_BUILD" -j "$WINDOWS_JOBS" --target ov_audio_cost_bench > /dev/null
linux_bench="$LINUX_BUILD/bench/ov_audio_cost_bench"
windows_bench="$WINDOWS_BUILD/bench/ov_audio_cost_bench.exe"

WINE="$(command -v wine64 || echo /usr/lib/wine/wine64)"
WINESERVER="$(command -v wineserver || echo /usr/lib/wine/wineserver)"
export WINEPREFIX="$WINDOWS_BUILD/wine-cost/prefix"
export WINEARCH=win64
export WINEDEBUG=-all
export HOME="$WINDOWS_BUILD/wine-cost/home"
rm -rf "$WINDOWS_BUILD/wine-cost"
mkdir -p "$HOME"
WINEDLLOVERRIDES="mscoree,mshtml=" "$WINE" wineboot --init > "$WINDOWS_BUILD/wine-cost/wineboot.log" 2>&1 ||
    { cat "$WINDOWS_BUILD/wine-cost/wineboot.log" >&2; echo "creating the Wine prefix failed" >&2; exit 1; }
timeout 120 "$WINESERVER" -w || true
# The wine server stays up between rounds, pinned to the same core as the programs it serves.
taskset -c "$CORE" "$WINESERVER" -p
results="$(mktemp -d)"
trap '"$WINESERVER" -k 2> /dev/null || true; rm -rf "$results"' EXIT

run_linux() { taskset -c "$CORE" "$linux_bench" > "$results/linux-$1"; }
run_windows()
{
    # No display: nothing here opens a window, and Wine then starts no X connection.
    env -u DISPLAY taskset -c "$CORE" "$OV_ROOT/scripts/wine-run.sh" "$windows_bench" \
        > "$results/windows-$1"
}

load_before="$(cut -d' ' -f1-3 /proc/loadavg)"
echo "running $ROUNDS rounds on core $CORE ..." >&2
for round in $(seq 1 "$ROUNDS"); do
    if [ $((round % 2)) -eq 1 ]; then
        run_linux "$round"
        run_windows "$round"
    else
        run_windows "$round"
        run_linux "$round"
    fi
    echo "  round $round of $ROUNDS" >&2
done
load_after="$(cut -d' ' -f1-3 /proc/loadavg)"

echo
echo "Windows build under wine64 against the Linux build, $(date -u '+%Y-%m-%d %H:%M') UTC, core $CORE" \
     "of $(nproc), $ROUNDS rounds; load average $load_before before, $load_after after."
head -n 1 "$results/linux-1" | sed 's/^# /Linux: /'
head -n 1 "$results/windows-1" | sed 's/^# /Windows: /'
echo
# Each file: a header line, then "case<TAB>ns per sample per channel" lines in the same order.
awk -F'\t' '
    function median(list,    n, v, i, j, t) {
        n = split(list, v, " ")
        for (i = 2; i <= n; ++i)
            for (j = i; j > 1 && v[j - 1] + 0 > v[j] + 0; --j) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
        return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    }
    FNR == 1 { n = split(FILENAME, path, "/"); split(path[n], f, "-"); build = f[1]; round = f[2]; next }
    {
        if (!($1 in seen)) { seen[$1] = 1; order[++cases] = $1 }
        value[build, round, $1] = $2
        all[build, $1] = all[build, $1] " " $2
        rounds[round] = 1
    }
    END {
        print "| case | Linux, ns | Windows, ns | Windows / Linux |"
        print "|---|---|---|---|"
        worst = 0
        for (c = 1; c <= cases; ++c) {
            name = order[c]
            ratios = ""
            for (r in rounds)
                if ((("linux", r, name) in value) && (("windows", r, name) in value))
                    ratios = ratios " " value["windows", r, name] / value["linux", r, name]
            ratio = median(ratios)
            if (ratio > worst) worst = ratio
            printf "| %s | %.2f | %.2f | %.3f |\n", name, median(all["linux", name]),
                   median(all["windows", name]), ratio
        }
        printf "\nHighest ratio: %.3f\n", worst
    }' "$results"/linux-* "$results"/windows-*
