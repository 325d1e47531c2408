#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Headless render speed of the video capture: a recorded 10-minute game
# (42 052 refreshes, played by the autopilot with a fixed seed and
# recorded once) replayed into the default .mp4 (H.264 superfast + AAC,
# 1280 x 960) and into the lossless .mkv (FFV1 + FLAC, 320 x 200). Prints
# each render's wall time, its ratio to real time, the CPU it took and the
# file's size per minute of game.
# Goals: the .mp4 at least 8 times real time, the lossless .mkv at least 20.
#
#   bench/video_speed.sh [BUILD_DIR [SCRIPT]]   (BUILD_DIR default: build)
#
# SCRIPT is a recorded game to render instead (give REFRESHES in the
# environment when the script does not end the run itself).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
script=${2:-}
binary=$build/retrace
[[ -x $binary ]] || { echo "video_speed: no $binary; build it first" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/retrace-video.XXXXXX")
trap 'rm -rf "$work"' EXIT
refreshes=${REFRESHES:-42052}
if [[ -z $script ]]; then
    script=$work/game.txt
    "$binary" --headless --autoplay --seed 7 --refreshes "$refreshes" --record "$script"
fi
minutes=$(awk -v n="$refreshes" 'BEGIN { printf "%.4f", n * 359200 / 25175000 / 60 }')

render() {  # FILE [OPTIONS...]
    local out=$work/$1
    shift
    local start end times
    start=$(date +%s%N)
    /usr/bin/time -f "%U %S" -o "$work/time" "$binary" --headless --input "$script" --refreshes "$refreshes" \
        --video "$out" "$@"
    end=$(date +%s%N)
    read -r user sys <"$work/time"
    awk -v a="$start" -v b="$end" -v u="$user" -v s="$sys" -v m="$minutes" -v bytes="$(stat -c %s "$out")" \
        -v what="$(basename "$out") $*" 'BEGIN {
        wall = (b - a) / 1e9
        printf "video_speed: %-22s %.1f min of game in %.1f s: %.1f x real time, %.1f CPU-s (%.1f cores), %.1f MB a minute\n",
            what, m, wall, m * 60 / wall, u + s, (u + s) / wall, bytes / 1e6 / m
    }'
}

echo "video_speed: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
render game.mp4
render lossless.mkv --video-codec ffv1
