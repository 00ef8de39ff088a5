#!/usr/bin/env bash
# Each plug-in's fixed cost per block in instructions, beside a pass-through processor with the
# same parameter tree: what the plug-in benchmarks' ns figures show, counted by callgrind, so it
# neither moves with the machine's load nor drowns in the spread of a plug-in whose work per
# sample is large. For each setting of each <lib>_plugin_bench it counts 1600 blocks of 32 and 100
# blocks of 512 (the same samples, past the first second) and fits c(n) = F + n v per block:
# F = c(32) - 32 (c(512) - c(32)) / 480. The counts include the bench's copy of the input into
# the block, on both sides. Not part of CI; takes a few minutes.
# Usage: scripts/fixed-cost.sh [build-folder] [lib...]   (libs: oveq ovsat ovdg ovx ovt ovcomp)
set -euo pipefail
source "$(dirname "$0")/env.sh"
BUILD="${1:-$OV_ROOT/build}"
shift || true
libs=("$@")
[ ${#libs[@]} -gt 0 ] || libs=(oveq ovsat ovdg ovx ovt ovcomp)
command -v valgrind > /dev/null || { echo "needs valgrind (apt-get install valgrind)" >&2; exit 2; }

cmake -S "$OV_ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOV_BUILD_BENCHMARKS=ON \
    > /dev/null
targets=()
for lib in "${libs[@]}"; do targets+=("${lib}_plugin_bench"); done
cmake --build "$BUILD" -j "$OV_JOBS" --target "${targets[@]}" > /dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Instructions of playBatch for one processor, setting, block size and count of blocks. A run
# that fails stops the script rather than leaving a row of another run's or no figures.
count()
{
    local out="$work/cg.out"
    rm -f "$out"
    valgrind --tool=callgrind --callgrind-out-file="$out" \
        --toggle-collect='ovbench::detail::playBatch*' "$1" --play="$2,$3,$4,$5" \
        < /dev/null > /dev/null 2>&1 || { echo "callgrind failed: $1 --play=$2,$3,$4,$5" >&2; return 1; }
    awk '/^(summary|totals):/ { print $2; exit }' "$out"
}

fixed()
{
    local c32 c512
    c32=$(count "$1" "$2" "$3" 32 1600) || return 1
    c512=$(count "$1" "$2" "$3" 512 100) || return 1
    awk -v a="$c32" -v b="$c512" 'BEGIN {
        c32 = a / 1600; c512 = b / 100; v = (c512 - c32) / 480
        printf "%.0f %.1f\n", c32 - 32 * v, v }'
}

printf "| plug-in | setting | fixed, instructions per block | pass-through | ratio | per stereo sample |\n"
printf "|---|---|---|---|---|---|\n"
for lib in "${libs[@]}"; do
    bench="$BUILD/bench/${lib}_plugin_bench"
    mapfile -t settings < <("$bench" --settings)
    [ ${#settings[@]} -gt 0 ] || { echo "$bench listed no settings" >&2; exit 1; }
    # The pass-through plays no setting: one count serves every row.
    row=$(fixed "$bench" 0 pass)
    read -r pass _ <<< "$row"
    for index in "${!settings[@]}"; do
        row=$(fixed "$bench" "$index" plugin)
        read -r plug perSample <<< "$row"
        awk -v l="$lib" -v s="${settings[$index]}" -v f="$plug" -v p="$pass" -v v="$perSample" 'BEGIN {
            printf "| %s | %s | %d | %d | %.2fx | %.1f |\n", l, s, f, p, f / p, v }'
    done
done
