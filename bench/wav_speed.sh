#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Headless play speed with the sound rendered: as headless_speed.sh, with
# --wav through the default FM emulator (or --opl EMULATOR). Prints
# refreshes per second and the ratio to real time. Goal: at least 100 times real time.
#
#   bench/wav_speed.sh [BUILD_DIR [REFRESHES [EMULATOR]]]   (BUILD_DIR default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
refreshes=${2:-1000000}
emulator=${3:-}
binary=$build/retrace
[[ -x $binary ]] || { echo "wav_speed: no $binary; build it first" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/retrace-wav.XXXXXX")
trap 'rm -rf "$work"' EXIT
args=(--headless --autoplay --seed 1 --refreshes "$refreshes" --wav "$work/out.wav")
[[ -z $emulator ]] || args+=(--opl "$emulator")
start=$(date +%s%N)
"$binary" "${args[@]}"
end=$(date +%s%N)
bytes=$(stat -c %s "$work/out.wav")
awk -v n="$refreshes" -v a="$start" -v b="$end" -v bin="$binary" -v e="${emulator:-default}" -v bytes="$bytes" 'BEGIN {
    s = (b - a) / 1e9; r = n / s
    printf "wav_speed: %d refreshes in %.2f s with a %.0f MB WAV (%s emulator): %.0f refreshes/s, %.0f times real time (%s)\n", n, s, bytes / 1e6, e, r, r / (25175000 / 359200), bin
}'
