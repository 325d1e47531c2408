#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Whole-process cost of the sound: CPU seconds per minute of game sound for
# each emulator, headless with --wav, less the same run without sound.
# Usage: bench/sound_render.sh [path/to/retrace] [refreshes]
set -eu
retrace=${1:-build-sound-rel/retrace}
refreshes=${2:-21030}  # five minutes
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
{
    echo "seed 1"
    echo "20 type s"
    r=60
    while [ "$r" -lt "$refreshes" ]; do
        echo "$r hold rshift ctrl"
        echo "$((r + 40)) hold rshift alt"
        r=$((r + 80))
    done
} >"$dir/play.txt"
cpu() {  # user + system seconds of one run
    /usr/bin/time -f "%U %S" -o "$dir/time" "$retrace" --headless --refreshes "$refreshes" --input "$dir/play.txt" "$@"
    awk '{ print $1 + $2 }' "$dir/time"
}
minutes=$(awk -v r="$refreshes" 'BEGIN { print r * 359200 / 25175000 / 60 }')
base=$(cpu)
echo "game without sound: $base s CPU for $minutes min"
for opl in own nuked dosbox mame; do
    t=$(cpu --opl "$opl" --wav "$dir/out.wav")
    awk -v t="$t" -v b="$base" -v m="$minutes" -v o="$opl" \
        'BEGIN { s = (t - b) / m; printf "%-6s %.3f s CPU per minute of sound (%.0fx real time); whole run %.2f s\n", o, s, 60 / s, t }'
done
