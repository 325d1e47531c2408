#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Headless play speed: the game plays itself for REFRESHES refreshes without
# a window, sound device or real time, and without rendering sound.
# Prints refreshes per second and the ratio to real time (70.086 Hz).
# Goal: at least 100 000 refreshes per second.
#
#   bench/headless_speed.sh [BUILD_DIR [REFRESHES [SEED]]]   (BUILD_DIR default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
refreshes=${2:-1000000}
seed=${3:-1}
binary=$build/retrace
[[ -x $binary ]] || { echo "headless_speed: no $binary; build it first" >&2; exit 2; }
start=$(date +%s%N)
"$binary" --headless --autoplay --seed "$seed" --refreshes "$refreshes"
end=$(date +%s%N)
awk -v n="$refreshes" -v a="$start" -v b="$end" -v bin="$binary" 'BEGIN {
    s = (b - a) / 1e9; r = n / s
    printf "headless_speed: %d refreshes in %.2f s: %.0f refreshes/s, %.0f times real time (%s, --headless --autoplay)\n", n, s, r, r / (25175000 / 359200), bin
}'
