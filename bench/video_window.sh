#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# What recording costs the window: retrace at --scale 2 in a window on
# Xvfb, playing itself with sound (SDL_AUDIODRIVER=dummy), measured for
# 30 s after a 3 s warm-up, once as it is and once recording the default
# video (--video, as F9 does: H.264 1280 x 960 + AAC). Prints each run's
# CPU per second of play as a percentage of one core, the refreshes that
# began late and the stalls (from --verbose), and the pictures the encoder
# could not take in time. Goals: recording adds at most one core; no
# refresh is late because of it, no picture left out.
#
#   bench/video_window.sh [BUILD_DIR]   (BUILD_DIR default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
binary=$build/retrace
[[ -x $binary ]] || { echo "video_window: no $binary; build it first" >&2; exit 2; }
if [[ -z ${RETRACE_BENCH_IN_XVFB:-} ]]; then
    command -v xvfb-run >/dev/null || { echo "video_window: xvfb-run is not installed" >&2; exit 2; }
    RETRACE_BENCH_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$build"
fi

warmup=3
measure=30
export SDL_AUDIODRIVER=dummy
work=$(mktemp -d "${TMPDIR:-/tmp}/retrace-video-window.XXXXXX")
pid=
trap '[[ -n $pid ]] && kill $pid 2>/dev/null; rm -rf "$work"' EXIT

play() {  # NAME [OPTIONS...]
    local name=$1
    shift
    "$binary" --scale 2 --autoplay --no-focus-pause --verbose "$@" >"$work/$name.out" 2>"$work/$name.err" &
    pid=$!
    cpu() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
    sleep "$warmup"
    local c0 t0 c1 t1
    c0=$(cpu)
    t0=$(date +%s%N)
    sleep "$measure"
    c1=$(cpu)
    t1=$(date +%s%N)
    kill -TERM "$pid"
    wait "$pid" || true
    pid=
    local late stalls
    late=$(grep -o '[0-9]* refreshes began late' "$work/$name.err" | grep -o '^[0-9]*' || echo '?')
    stalls=$(grep -o '[0-9]* stalls of [0-9]* refreshes or more' "$work/$name.err" | grep -o '^[0-9]*' || echo '?')
    local leftOut
    leftOut=$(grep -o '[0-9]* of [0-9]* refreshes were left out' "$work/$name.err" || echo "none")
    awk -v c0="$c0" -v c1="$c1" -v t0="$t0" -v t1="$t1" -v hz="$(getconf CLK_TCK)" -v n="$name" -v late="$late" \
        -v stalls="$stalls" -v left="$leftOut" 'BEGIN {
        s = (t1 - t0) / 1e9
        printf "video_window: %-10s %6.1f %% of a core over %.0f s of play; %s refreshes began late, %s stalls; pictures left out: %s\n",
            n, 100 * (c1 - c0) / hz / s, s, late, stalls, left
    }'
}

echo "video_window: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
play plain
play recording --video "$work/window.mp4"
frames=$(ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames -of csv=p=0 "$work/window.mp4" 2>/dev/null || echo '?')
echo "video_window: the recording holds $frames frames ($(stat -c %s "$work/window.mp4") bytes)"
