#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The browser page's cost, side by side with the browser's own floor and an
# emulated PC running a DOS program in the browser, in one session, with the
# peers' own scripts (shared/peers-web/measure.py, 5 runs each, fresh
# headless Chromium per run), then the native window beside them
# (shared/peers/measure-cmd.sh). Prints each tool's summary line.
#
#   bench/web_page.sh [NATIVE_BINARY]     (default build/retrace)
#
# Pages: floor (a 320x200 canvas, one fill per frame), ours on the attract
# screen (download, time to the first frame), ours in play with sound
# (?autoplay=1: the autopilot plays, the sound runs: the CPU and memory
# figures), and the emulator page (DOSBox in wasm with its AudioWorklet).
# Goals: ours ≤ 150 KB with gzip -9 (.wasm + .js + .html), first frame ≤ 150 ms,
# CPU in play ≤ a quarter of the emulator page's, renderer peak RSS within
# 40 MB of the floor's.
#
# Environment: SHARED (the shared/ folder; default ../shared or ../../shared
# from here), RUNS (5), WARMUP (3), WINDOW (20), SCRATCH (/tmp/retrace-web-bench),
# SKIP_NATIVE=1 to leave out the native window.
set -euo pipefail
cd "$(dirname "$0")/.."
native=${1:-build/retrace}
shared=${SHARED:-}
if [ -z "$shared" ]; then
  for d in ../shared ../../shared; do [ -f "$d/peers-web/measure.py" ] && shared=$(cd "$d" && pwd) && break; done
fi
[ -n "$shared" ] && [ -f "$shared/peers-web/measure.py" ] || { echo "web_page: no shared/peers-web (set SHARED)" >&2; exit 2; }
scratch=${SCRATCH:-/tmp/retrace-web-bench}
mkdir -p "$scratch"

bash scripts/web.sh >/dev/null
for p in chromium chromium-driver python3-selenium; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$p" >/dev/null
done
JSDOS_SCRATCH=$scratch/jsdos bash "$shared/peers-web/build-site.sh" >/dev/null
site=$scratch/jsdos/site

measure=(/usr/bin/python3 "$shared/peers-web/measure.py" --runs "${RUNS:-5}" --warmup "${WARMUP:-3}" --window "${WINDOW:-20}")
echo "web_page: $(date -u +%FT%TZ) loadavg $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores, $(chromium --version 2>/dev/null | head -n 1)"
"${measure[@]}" floor.html --serve "$site" --label floor --first canvas --ready canvas:320x200 2>"$scratch/floor.runs"
"${measure[@]}" index.html --serve build-web --label retrace-attract --first canvas --ready canvas:320x200 \
  2>"$scratch/attract.runs"
"${measure[@]}" "index.html?autoplay=1" --serve build-web --label retrace-play-sound --first canvas \
  --ready canvas:320x200 --end-js 'JSON.stringify(retraceStatus())' 2>"$scratch/play.runs"
"${measure[@]}" emu.html --serve "$site" --label emulators-bare --first canvas --ready canvas:320x200:75-124 \
  --frames-js window.__peer.frames --end-js 'window.__peerEnd()' 2>"$scratch/emu.runs"
# The sound as the page measured it in play (per run: mean and worst latency
# from a sample's time on the game's clock to its being heard, underruns).
/usr/bin/python3 - "$scratch/play.runs" <<'PY'
import json, re, sys
for line in open(sys.argv[1]):
    if not line.startswith("run="):
        continue
    r = json.loads(line[4:])
    s = json.loads(r.get("end", "{}") or "{}")
    print("sound run=%s latency_ms=%.1f latency_max_ms=%.1f underruns=%s base_latency_ms=%s output_latency_ms=%s" % (
        r.get("run"), s.get("latencyMs") or -1, s.get("latencyMaxMs") or -1, s.get("underruns"),
        s.get("baseLatencyMs"), s.get("outputLatencyMs")))
PY
if [ -z "${SKIP_NATIVE:-}" ]; then
  [ -x "$native" ] || { echo "web_page: no $native; build it first" >&2; exit 2; }
  SDL_AUDIODRIVER=dummy PEERS_SCRATCH=$scratch/peers RUNS=${RUNS:-5} bash "$shared/peers/measure-cmd.sh" \
    retrace-window -- "$PWD/$native" --autoplay --scale 2 2>"$scratch/native.runs"
fi
