#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The time line over an hour's game (the autopilot plays an hour, 252 310
# refreshes, recorded):
# - --verify of the hour's recording: refreshes per second (goal ≥ 300 000);
# - the load of a state saved at its end by another build of the program,
#   which re-runs its recording (goal: about a second);
# - holding rewind for a minute, as the window does (back one refresh per
#   refresh shown): the CPU of each refresh gone back against the window's
#   refresh budget of 14.27 ms (goal: ≤ 2 %).
#
#   bench/time_travel.sh [BUILD_DIR [SEED]]   (BUILD_DIR default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
seed=${2:-4}
binary=$(readlink -f "$build/retrace")
[[ -x $binary ]] || { echo "time_travel: no $binary; build it first" >&2; exit 2; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_DATA_HOME=$tmp/data
hour=252310
now() { date +%s%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b - a) / 1e9 }'; }

"$binary" --headless --no-config --autoplay --seed "$seed" --refreshes "$hour" --record "$tmp/hour.rec"
echo "refreshes $hour" >>"$tmp/hour.rec"

a=$(now); "$binary" --verify "$tmp/hour.rec" >"$tmp/verify.txt"; b=$(now)
s=$(seconds "$a" "$b")
awk -v n="$hour" -v s="$s" 'BEGIN { printf "time_travel: --verify of an hour (%d refreshes) in %s s: %.0f refreshes/s\n", n, s, n / s }'

# A state at the hour's end, and the same as another build would have written it.
at=$((hour - 10))
grep -v '^refreshes' "$tmp/hour.rec" >"$tmp/save.txt"
echo "$at save-state hour" >>"$tmp/save.txt"
echo "$((at + 1)) type esc" >>"$tmp/save.txt"
"$binary" --headless --no-config --input "$tmp/save.txt" >/dev/null
python3 - "$XDG_DATA_HOME/retrace/states/hour.state" "$tmp/other.state" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
text = data[:data.rindex(b'check ')]
snap = text.index(b'\nsnapshot ') + 10
text = text[:snap] + b'0.0.1-0123456789abcdef' + text[text.index(b' ', snap):]
h = 1469598103934665603
for c in text:
    h = ((h ^ c) * 1099511628211) & 0xFFFFFFFFFFFFFFFF
open(sys.argv[2], 'wb').write(text + b'check %016x\n' % h)
PY
a=$(now); "$binary" --headless --no-config --load-state "$XDG_DATA_HOME/retrace/states/hour.state" --refreshes $((at + 1)); b=$(now)
echo "time_travel: a state of this build at refresh $at loaded (and one refresh run) in $(seconds "$a" "$b") s"
a=$(now); "$binary" --headless --no-config --load-state "$tmp/other.state" --refreshes $((at + 1)); b=$(now)
echo "time_travel: a state of another build at refresh $at loaded by re-running its recording in $(seconds "$a" "$b") s"
echo "time_travel: state file $(stat -c %s "$XDG_DATA_HOME/retrace/states/hour.state") bytes"

# Rewind held for a minute (4 200 refreshes), one refresh back per refresh,
# against the same refreshes played on.
from=20000 back=4200
grep -v '^refreshes' "$tmp/hour.rec" | awk -v f="$from" '!/^[0-9]/ || $1 < f' >"$tmp/plain.txt"
cp "$tmp/plain.txt" "$tmp/rewind.txt"
echo "$((from + back)) type esc" >>"$tmp/plain.txt"
for ((r = from; r > from - back; --r)); do echo "$r rewind 1"; done >>"$tmp/rewind.txt"
echo "$((from - back + 2 * back)) type esc" >>"$tmp/rewind.txt"
a=$(now); "$binary" --headless --no-config --input "$tmp/plain.txt"; b=$(now)
plain=$(seconds "$a" "$b")
a=$(now); "$binary" --headless --no-config --input "$tmp/rewind.txt"; b=$(now)
rewind=$(seconds "$a" "$b")
awk -v p="$plain" -v r="$rewind" -v n="$back" 'BEGIN {
    per = (r - p) / n * 1000
    printf "time_travel: %d refreshes gone back one at a time: %.3f ms each, %.2f %% of a refresh (14.27 ms)\n", n, per, per / 14.27 * 100
}'
