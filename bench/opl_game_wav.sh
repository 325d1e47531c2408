#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The game's own sound through our OPL2 and through Nuked: for each seed, a
# game that plays itself for REFRESHES refreshes (42 052: ten minutes) to a
# WAV with the default emulator and to one with --opl nuked; the two must be
# the same to the byte, and every effect must be heard in the game (its
# voice keyed on in its block, read from the FM register log). Prints one
# line for each seed and the time it took; exits 1 at the first difference.
#
#   bench/opl_game_wav.sh [BUILD_DIR [REFRESHES [SEEDS...]]]
#   (defaults: build-rel, 42052, seeds 1 3 5 11 2024)
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-rel}
refreshes=${2:-42052}
shift $(($# < 2 ? $# : 2))
seeds=("$@")
((${#seeds[@]})) || seeds=(1 3 5 11 2024)
binary=$build/retrace
[[ -x $binary ]] || { echo "opl_game_wav: no $binary; build it first" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/retrace-oplwav.XXXXXX")
trap 'rm -rf "$work"' EXIT

status=0
for seed in "${seeds[@]}"; do
  start=$(date +%s%N)
  game=(--headless --no-config --autoplay --seed "$seed" --refreshes "$refreshes")
  if ! "$binary" "${game[@]}" --wav "$work/own.wav" --opl-log "$work/log.txt" >"$work/out" 2>&1 ||
     ! "$binary" "${game[@]}" --opl nuked --wav "$work/nuked.wav" >"$work/out" 2>&1; then
    echo "opl_game_wav: seed $seed: the run failed:" >&2
    cat "$work/out" >&2
    exit 2
  fi
  end=$(date +%s%N)
  # Each effect keys its voice on in its block (voice, block).
  missing=$(python3 - "$work/log.txt" <<'PY'
import sys
want = {(1, 1): "the march", (2, 5): "the shot", (3, 6): "an alien destroyed",
        (4, 5): "the ship flying", (4, 4): "the ship's points", (5, 1): "the cannon destroyed"}
heard = set()
for line in open(sys.argv[1]):
    words = line.split()
    if len(words) < 3 or not words[0].isdigit():
        continue
    reg, value = int(words[1], 16), int(words[2], 16)
    if 0xb0 <= reg <= 0xb8 and value & 0x20:
        heard.add((reg - 0xaf, (value >> 2) & 7))
print(", ".join(name for key, name in want.items() if key not in heard))
PY
)
  bytes=$(stat -c %s "$work/own.wav")
  seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", (b - a) / 1e9 }')
  if cmp -s "$work/own.wav" "$work/nuked.wav"; then
    verdict="the same to the byte"
  else
    verdict="DIFFERENT at byte $(cmp "$work/own.wav" "$work/nuked.wav" | awk '{ print $5 }' | tr -d ,)"
    status=1
  fi
  [[ -z $missing ]] || { verdict="$verdict; never heard: $missing"; status=1; }
  echo "opl_game_wav: seed $seed, $refreshes refreshes, $((bytes / 1000000)) MB WAVs: $verdict ($seconds s for both runs)"
  ((status == 0)) || exit 1
done
echo "opl_game_wav: every seed the same"
