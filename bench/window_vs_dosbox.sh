#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The window's cost beside DOSBox's, measured side by side in one session
# with the peers' protocol (bench/peers/, see its lib.sh): first DOSBox
# running a small mode-13h program with OPL sound (peers/dos/peerbox.asm),
# then retrace in a window at --scale 2 playing itself with sound on SDL's
# dummy audio driver, for each renderer and FM emulator and without sound;
# each the median of RUNS runs of WINDOW s after WARMUP s, one program after
# another. Then fullscreen on a 1920 x 1080 Xvfb with our own renderer,
# counting the refreshes that began late (--verbose), and, with PERF=1,
# where the time goes (perf) in retrace and in the X server.
#
#   bench/window_vs_dosbox.sh [BUILD_DIR]        (default: build-rel)
#
# Environment: RUNS (5), WARMUP (3), WINDOW (30), VARIANTS (a subset of the
# names below, in order), PERF (0), PEERS_SCRATCH (/tmp/retrace-peers).
# Needs Xvfb, xdotool, x11-utils, dosbox and nasm (installed with apt-get
# when missing, as the peers' scripts do) and perf for PERF=1.
#
# Goals: the window's CPU on the default path (own-own: our renderer and
# our OPL2, no --opl) at most 0.4 of DOSBox's, and at most half of it with
# the same FM emulator family (--opl dosbox; DOSBox emulates the OPL with
# its own DBOPL); a peak RSS at most half of DOSBox's; no late refresh in
# fullscreen.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build-rel}" && pwd) || { echo "window_vs_dosbox: no build folder" >&2; exit 2; }
binary=$build/retrace
[[ -x $binary ]] || { echo "window_vs_dosbox: no $binary; build it first" >&2; exit 2; }
export RUNS=${RUNS:-5} WARMUP=${WARMUP:-3} WINDOW=${WINDOW:-30}
export PEERS_SCRATCH=${PEERS_SCRATCH:-/tmp/retrace-peers}
mkdir -p "$PEERS_SCRATCH"
all="dosbox own-own own-nuked own-dosbox own-mame own-silent sdl-own sdl-nuked sdl-dosbox sdl-mame sdl-silent fullscreen"
variants=${VARIANTS:-$all}
results=$PEERS_SCRATCH/window_vs_dosbox.txt
: >"$results"

load() { cut -d' ' -f1-3 /proc/loadavg; }
say() { echo "$*" | tee -a "$results"; }

ours() {  # ours NAME RETRACE-ARGS...
    local name=$1; shift
    SDL_AUDIODRIVER=dummy "$here/peers/measure-cmd.sh" "$name" -- "$binary" --autoplay --no-focus-pause --verbose "$@"
}

say "# $(date -u +%FT%TZ) $(nproc) cores; RUNS=$RUNS WARMUP=$WARMUP WINDOW=$WINDOW; retrace $("$binary" --version)"
for v in $variants; do
    before=$(load)
    case $v in
    dosbox) line=$(CYCLES=auto AUDIO=dummy "$here/peers/measure-dosbox.sh") ;;
    own-own) line=$(ours "$v" --scale 2) ;;  # the default choices: our renderer (no GPU here), our OPL2
    own-nuked) line=$(ours "$v" --scale 2 --renderer own --opl nuked) ;;
    own-dosbox) line=$(ours "$v" --scale 2 --renderer own --opl dosbox) ;;
    own-mame) line=$(ours "$v" --scale 2 --renderer own --opl mame) ;;
    own-silent) line=$(ours "$v" --scale 2 --renderer own --no-sound) ;;
    sdl-own) line=$(ours "$v" --scale 2 --renderer sdl) ;;
    sdl-nuked) line=$(ours "$v" --scale 2 --renderer sdl --opl nuked) ;;
    sdl-dosbox) line=$(ours "$v" --scale 2 --renderer sdl --opl dosbox) ;;
    sdl-mame) line=$(ours "$v" --scale 2 --renderer sdl --opl mame) ;;
    sdl-silent) line=$(ours "$v" --scale 2 --renderer sdl --no-sound) ;;
    fullscreen)
        line=$(XVFB_SCREEN=1920x1080x24 ours "$v" --fullscreen --renderer own)
        late=$(cat "$PEERS_SCRATCH"/fullscreen-*.out 2>/dev/null | grep -o 'refreshes, [0-9]* frames shown, [0-9]* unchanged, [0-9]* refreshes began late' |
            awk '{ late = late (late == "" ? "" : ",") $7 } END { print late }')
        line="$line late_refreshes_per_run=${late:-na}"
        ;;
    *) echo "window_vs_dosbox: unknown variant $v" >&2; continue ;;
    esac
    # The window's own report of the last run (renderer, refreshes late).
    report=$(grep -ho 'retrace: window ([^:]*' "$PEERS_SCRATCH/$v"-*.out 2>/dev/null | sort -u | paste -sd';' -)
    say "$line load_before=${before// /,} load_after=$(load | tr ' ' ,)${report:+ report=\"$report\"}"
done

# The ratios to DOSBox.
awk '
    { for (i = 1; i <= NF; ++i) { split($i, kv, "="); f[kv[1]] = kv[2] } }
    f["peer"] == "dosbox" { dcpu = f["cpu_pct_median"]; drss = f["rss_kb"] }
    f["peer"] != "dosbox" && f["peer"] != "" { cpu[f["peer"]] = f["cpu_pct_median"]; rss[f["peer"]] = f["rss_kb"]; order[n++] = f["peer"] }
    END {
        if (dcpu == "") exit
        printf "# ratio to DOSBox (%s %% of a core, %s kB):", dcpu, drss
        for (i = 0; i < n; ++i) printf " %s cpu %.2f rss %.2f;", order[i], cpu[order[i]] / dcpu, rss[order[i]] / drss
        printf "\n"
    }' "$results" | tee -a "$results"

if [[ ${PERF:-0} == 1 ]]; then
    command -v perf >/dev/null || { echo "window_vs_dosbox: perf is not installed" >&2; exit 0; }
    for args in "--opl own" "--opl nuked"; do
        say "# perf, own renderer, $args: retrace, then the X server (10 s after 3 s)"
        XVFB_SCREEN=1280x1024x24 xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
            SDL_AUDIODRIVER=dummy "$0" --scale 2 --autoplay --no-focus-pause $1 2>/dev/null &
            pid=$!; sleep 3
            x=$(ps -o ppid= -p $$ | xargs -I{} pgrep -P {} Xvfb | head -1)
            perf record -q -o "$2/perf-us.data" -p $pid -- sleep 10 >/dev/null 2>&1 &
            [ -n "$x" ] && perf record -q -o "$2/perf-x.data" -p $x -- sleep 10 >/dev/null 2>&1
            wait %2 2>/dev/null; kill -TERM $pid; wait $pid 2>/dev/null
            for d in us x; do
                [ -s "$2/perf-$d.data" ] || continue
                echo "## $d"
                perf report -i "$2/perf-$d.data" --no-children --sort dso,symbol --stdio 2>/dev/null |
                    grep -E "^ +[0-9]" | head -15 | awk "{ \$1 = \$1; print }"
            done' "$binary" "$args" "$PEERS_SCRATCH" | tee -a "$results"
    done
fi
echo "# all lines: $results" >&2
