#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The long soak: the game plays itself for REFRESHES refreshes (default
# 1,000,000, about four hours of play) headless under --autoplay --check,
# twice with the same seed, in the sanitize build (AddressSanitizer and
# UndefinedBehaviorSanitizer). It passes when both runs end normally with
# nothing on stderr (no sanitizer report, no failed check) and their trace,
# FM register log and final screenshot are byte for byte the same.
#
#   bench/soak.sh [BUILD_DIR [REFRESHES [SEED]]]
#
# BUILD_DIR defaults to build-sanitize (made by scripts/test.sh, or by
# cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=sanitize).
# KEEP=1 keeps the captures (about 800 MB per million refreshes of trace).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-sanitize}
refreshes=${2:-1000000}
seed=${3:-20261222}
binary=$build/retrace
[[ -x $binary ]] || { echo "soak: no $binary; build it first (see the head of this script)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/retrace-soak.XXXXXX")
[[ ${KEEP:-0} == 1 ]] || trap 'rm -rf "$work"' EXIT

last=$((refreshes - 1))
run() {
    local n=$1 start end status
    start=$(date +%s%N)
    set +e
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$binary" --headless --autoplay --check --seed "$seed" --refreshes "$refreshes" \
        --trace "$work/trace$n.jsonl" --opl-log "$work/opl$n.log" --screenshot "$last:$work/screen$n.png" \
        >"$work/out$n.txt" 2>"$work/err$n.txt"
    status=$?
    set -e
    end=$(date +%s%N)
    echo "soak: run $n: exit $status in $(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", (b - a) / 1e9 }') s"
    if [[ $status != 0 || -s $work/err$n.txt ]]; then
        echo "soak: run $n FAILED (exit $status); its stderr:" >&2
        head -c 4000 "$work/err$n.txt" >&2
        KEEP=1
        trap - EXIT
        echo "soak: captures kept in $work" >&2
        exit 1
    fi
}
run 1
run 2
same=1
for pair in "trace1.jsonl trace2.jsonl" "opl1.log opl2.log" "screen1.png screen2.png"; do
    set -- $pair
    if cmp -s "$work/$1" "$work/$2"; then
        echo "soak: $1 and $2 are the same ($(stat -c %s "$work/$1") bytes)"
    else
        echo "soak: $1 and $2 DIFFER" >&2
        same=0
    fi
done
lines=$(wc -l <"$work/trace1.jsonl")
final=$(tail -n 1 "$work/trace1.jsonl" | sed -E 's/.*"score":([0-9]+).*"highScore":([0-9]+).*"wave":([0-9]+).*/score \1, high score \2, wave \3/')
if [[ $same == 1 && $lines == "$refreshes" ]]; then
    echo "soak: PASS: $refreshes refreshes (seed $seed, $binary) twice under --autoplay --check, no report, identical captures; at the end $final"
else
    [[ $lines == "$refreshes" ]] || echo "soak: the trace has $lines lines, not $refreshes" >&2
    echo "soak: FAIL" >&2
    exit 1
fi
