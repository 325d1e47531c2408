#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The windowed program's cost: retrace at --scale 2 in a window on Xvfb,
# playing itself with sound (SDL_AUDIODRIVER=dummy), measured for 30 s
# after a 3 s warm-up. Prints the CPU time per second of play as a
# percentage of one core and the peak resident memory.
# Goals: at most 4 % of a core and 40 MB.
#
#   bench/window_cpu.sh [BUILD_DIR [RENDER_DRIVER]]   (BUILD_DIR default: build)
#
# RENDER_DRIVER is SDL's (software, opengl, opengles2, ...); empty for SDL's default.
# EXTRA_ARGS (environment) are added to retrace's options, e.g. "--no-aspect" or "--no-sound".
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
driver=${2:-}
binary=$build/retrace
[[ -x $binary ]] || { echo "window_cpu: no $binary; build it first" >&2; exit 2; }
if [[ -z ${RETRACE_BENCH_IN_XVFB:-} ]]; then
    command -v xvfb-run >/dev/null || { echo "window_cpu: xvfb-run is not installed" >&2; exit 2; }
    RETRACE_BENCH_IN_XVFB=1 EXTRA_ARGS="${EXTRA_ARGS:-}" exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$build" "$driver"
fi

warmup=3
measure=30
export SDL_AUDIODRIVER=dummy
if [[ -n $driver ]]; then export SDL_RENDER_DRIVER=$driver; else unset SDL_RENDER_DRIVER; fi
work=$(mktemp -d "${TMPDIR:-/tmp}/retrace-window.XXXXXX")
# shellcheck disable=SC2086
"$binary" --scale 2 --autoplay --no-focus-pause --verbose ${EXTRA_ARGS:-} >"$work/out" 2>"$work/err" &
pid=$!
trap 'kill $pid 2>/dev/null || true; rm -rf "$work"' EXIT
cpu() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
sleep "$warmup"
c0=$(cpu)
t0=$(date +%s%N)
sleep "$measure"
c1=$(cpu)
t1=$(date +%s%N)
peak=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status")
kill -TERM "$pid"
wait "$pid" || true
renderer=$(grep -o 'window ([^)]*)' "$work/err" | head -n 1 || true)
awk -v c0="$c0" -v c1="$c1" -v t0="$t0" -v t1="$t1" -v hz="$(getconf CLK_TCK)" -v kb="$peak" \
    -v d="${driver:-default}" -v r="${renderer:-window (?)}" -v x="${EXTRA_ARGS:-}" 'BEGIN {
    s = (t1 - t0) / 1e9
    printf "window_cpu: %.1f %% of a core over %.0f s of play, peak RSS %.1f MB (render driver %s: %s, --scale 2 --autoplay %s, dummy audio)\n", 100 * (c1 - c0) / hz / s, s, kb / 1024, d, r, x
}'
