#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The sound against the pictures over a long capture: a headless hour
# (252 312 refreshes) played by the autopilot into an .mp4 (or the given
# extension) with a --wav of the same run; the video's sound is decoded and
# matched against the WAV at the start, the middle and the end (bench's
# av_offset). The pictures' times are exact, so the lag of the sound is the
# A/V offset. Goal: within one frame (14.3 ms) all through.
#
#   bench/video_av_offset.sh [BUILD_DIR [REFRESHES [EXTENSION]]]   (default: build, 252312, mp4)
#
# KEEP=DIR keeps the files in DIR (and reuses them when they are there).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
refreshes=${2:-252312}
ext=${3:-mp4}
binary=$build/retrace
tool=$build/bench/av_offset
[[ -x $binary && -x $tool ]] || { echo "video_av_offset: no $binary or $tool; build them first" >&2; exit 2; }
if [[ -n ${KEEP:-} ]]; then
    work=$KEEP
    mkdir -p "$work"
else
    work=$(mktemp -d "${TMPDIR:-/tmp}/retrace-av.XXXXXX")
    trap 'rm -rf "$work"' EXIT
fi
video=$work/run.$ext
if [[ ! -s $video || ! -s $work/chip.wav ]]; then
    start=$(date +%s)
    "$binary" --headless --autoplay --seed 1 --refreshes "$refreshes" --video "$video" --wav "$work/chip.wav"
    echo "video_av_offset: $refreshes refreshes captured in $(($(date +%s) - start)) s"
fi
ffmpeg -v error -y -i "$video" -vn -acodec pcm_s16le "$work/decoded.wav"
first=$(ffprobe -v error -select_streams a -show_entries frame=pts_time -read_intervals "%+#1" -of csv=p=0 "$video" | head -n 1)
duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$video")
last=$(ffprobe -v error -select_streams v -show_entries packet=pts_time -read_intervals "$(awk -v d="$duration" 'BEGIN { print d - 5 }')%" \
    -of csv=p=0 "$video" | sort -g | tail -n 1)
echo "video_av_offset: $(basename "$video"): first sound frame at $first s; last picture at ${last:-?} s (refresh $((refreshes - 1)) is at $(awk -v n="$refreshes" 'BEGIN { printf "%.6f", (n - 1) * 359200 / 25175000 }') s)"
"$tool" "$work/chip.wav" "$work/decoded.wav" "$first"
