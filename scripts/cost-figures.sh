#!/usr/bin/env bash
# Builds and runs the benchmarks behind the README's cost sentences and prints those sentences
# with the figures of this run, so the README is updated from a run rather than retyped. Not
# part of CI; takes about two minutes. Runs on one core (OV_BENCH_CORE, default 0); on a shared
# machine the ratios, measured in turns with the reference, move least.
# Usage: scripts/cost-figures.sh [build-folder]
set -euo pipefail
source "$(dirname "$0")/env.sh"
BUILD="${1:-$OV_ROOT/build}"
CORE="${OV_BENCH_CORE:-0}"

cmake -S "$OV_ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOV_BUILD_BENCHMARKS=ON \
    > /dev/null
cmake --build "$BUILD" -j "$OV_JOBS" --target oveq_bench ovx_bench > /dev/null

pinned() {
    if command -v taskset > /dev/null; then taskset -c "$CORE" "$@"; else "$@"; fi
}

eq="$(mktemp)"
x="$(mktemp)"
trap 'rm -f "$eq" "$x"' EXIT

echo "running oveq_bench (about a minute) ..." >&2
pinned "$BUILD/bench/oveq_bench" --benchmark_filter='-designerOnTheAudioCore' \
    --benchmark_color=false > "$eq" 2> /dev/null
echo "running ovx_bench ..." >&2
pinned "$BUILD/bench/ovx_bench" --benchmark_filter='^engine' --benchmark_format=csv \
    > "$x" 2> /dev/null

# A row of oveq_bench's table: field 3 is ns per sample per channel, field 5 the ratio.
row() { awk -F'|' -v label="$1" -v field="$2" '
    { name = $2; gsub (/^ +| +$/, "", name) }
    name == label { v = $field; gsub (/[ x]/, "", v); print v; exit }' "$eq"; }

# Share of one core at 48 kHz stereo for a cost in ns per sample per channel.
share() { awk -v ns="$1" 'BEGIN { printf "%.1f %%", ns * 2 * 48000 / 1e7 }'; }
ratio() { awk -v r="$1" 'BEGIN { printf (r >= 10 ? "%.0f" : "%.1f"), r }'; }

dynamic="$(row "Natural Premium, six dynamic" 5)"
fallback="$(row "Linear Premium fallback, six dynamic" 5)"
others="$(awk -F'|' '
    /^\| / && $5 ~ /x *$/ {
        name = $2; gsub (/^ +| +$/, "", name)
        if (name ~ /six dynamic$/ && name ~ /^(Natural Premium|Linear Premium fallback)/) next
        if (name ~ /gliding/) next
        r = $5; gsub (/[ x]/, "", r); r += 0
        if (lo == "" || r < lo) lo = r
        if (hi == "" || r > hi) hi = r
    }
    END { printf "%.1f to %.1f", lo, hi }' "$eq")"
glidePremium="$(row "Natural Premium, eight gliding 96 dB/oct cuts" 3)"
glideStandard="$(row "Natural Standard, eight gliding 96 dB/oct cuts" 3)"
glideRatio="$(row "Natural Premium, eight gliding 96 dB/oct cuts" 5)"

# ovx_bench's CSV: field 1 the name, field 11 the seconds per sample per channel.
ultra="$(awk -F, '$1 ~ /^"engine\/mode:[0-3]\/quality:2"$/ {
        ns = $11 * 1e9
        if (lo == "" || ns < lo) lo = ns
        if (hi == "" || ns > hi) hi = ns
    }
    END { printf "%.1f to %.1f %%", lo * 2 * 48000 / 1e7, hi * 2 * 48000 / 1e7 }' "$x")"
automated="$(awk -F, '$1 == "\"engineModeEveryBlock\"" { print $11 * 1e9 }' "$x")"

# One line per sentence, to be wrapped where it goes.
cat << EOF

Figures of this run ($(date -u +%Y-%m-%d), core $CORE of $(nproc)), in the README's sentences:

- Six dynamic bands in the EQ's Natural Premium cost about $(ratio "$dynamic") times a plain cascade of eight biquads, and about $(ratio "$fallback") times while Linear plays its Natural fallback with them; every other path of the EQ costs $others times that cascade (benchmark \`oveq_bench\`, which prints each case beside it).
- Natural phase designs its filters on the audio thread while parameters glide: eight steep cuts gliding at once in Natural Premium take about $(share "$glidePremium") of one core at 48 kHz, $(ratio "$glideRatio") times the cascade ($(share "$glideStandard") in Natural Standard; benchmark \`oveq_bench\`, case \`naturalGlidingCuts\`).
- The distortion runs its shapers at up to 32 times the host rate: at Ultra quality it takes $ultra of one core at 48 kHz, by mode, and about $(share "$automated") while its mode is automated every block (both mode slots run; benchmark \`ovx_bench\`).
EOF
