#!/usr/bin/env bash
# The bundles scripts/build-windows.sh copies for shipping hold the shipped modules, never a test
# copy with the audio-thread probe: every module there passes the export check (only the VST3
# entry points), every test copy fails it (it also exports the probe) and none is a copy of one.
# Usage: check-shipped-bundles.sh <bundles folder> <test copy module>...
set -euo pipefail
check="$(dirname "$0")/../../scripts/check-windows-modules.sh"
bundles="$1"
shift

shopt -s nullglob
shipped=("$bundles"/*.vst3/Contents/x86_64-win/*.vst3)
[ ${#shipped[@]} -gt 0 ] || { echo "no modules in $bundles" >&2; exit 1; }
[ ${#shipped[@]} -eq $# ] || { echo "${#shipped[@]} shipped modules, $# test copies" >&2; exit 1; }
status=0
"$check" "${shipped[@]}" || status=1
for copy in "$@"; do
    if "$check" "$copy" > /dev/null 2>&1; then
        echo "$copy: the export check does not tell this test copy from a shipped module" >&2
        status=1
    fi
    for module in "${shipped[@]}"; do
        if cmp -s "$copy" "$module"; then
            echo "$module is the test copy $copy" >&2
            status=1
        fi
    done
done
exit $status
