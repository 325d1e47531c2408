# SPDX-License-Identifier: GPL-2.0-or-later
# lib.sh - shared helpers for the measure-*.sh scripts (source it, don't run it).
# (Copied from the peers' protocol; changed here: a random display number,
# XVFB_SCREEN, and the wake-ups per second of the program and the X server.)
#
# Protocol of one run (measure_run): start the program under our own Xvfb, poll
# until its window is viewable (startup figure), sample /proc/PID/stat of the
# program and of Xvfb at launch+WARMUP s and again WINDOW s later, read VmHWM
# (peak RSS) at the end of the window, then stop the program.
#
# Tunables (environment): RUNS (3), WARMUP (3), WINDOW (30), PEERS_SCRATCH (/tmp/retrace-peers),
# XVFB_SCREEN (1280x1024x24).

set -u
PEERS_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
SCRATCH=${PEERS_SCRATCH:-/tmp/retrace-peers}
XVFB_SCREEN=${XVFB_SCREEN:-1280x1024x24}
RUNS=${RUNS:-3}
WARMUP=${WARMUP:-3}
WINDOW=${WINDOW:-30}
MAP_TIMEOUT=${MAP_TIMEOUT:-20}
CLK_TCK=$(getconf CLK_TCK)
mkdir -p "$SCRATCH"

XVFB_PID=""
APP_PID=""

log() { echo "# $*" >&2; }

now() { date +%s.%N; }

# ensure_pkgs PKG... : apt-get install whatever is missing (bounded in time).
ensure_pkgs() {
  local p missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  log "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  if ! timeout 240 apt-get install -y --no-install-recommends "${missing[@]}" >>"$SCRATCH/apt.log" 2>&1; then
    timeout 120 apt-get update >>"$SCRATCH/apt.log" 2>&1
    timeout 240 apt-get install -y --no-install-recommends "${missing[@]}" >>"$SCRATCH/apt.log" 2>&1 ||
      { log "apt-get install failed, see $SCRATCH/apt.log"; return 1; }
  fi
}

# start_xvfb : start our own Xvfb on a free display from a random number up; sets DISPLAY, XVFB_PID.
start_xvfb() {
  local n i base=$(( 300 + RANDOM % 600 ))
  for n in $(seq $base $(( base + 70 ))); do
    { [ -e /tmp/.X$n-lock ] || [ -e /tmp/.X11-unix/X$n ]; } && continue
    Xvfb :$n -screen 0 "$XVFB_SCREEN" -nolisten tcp >"$SCRATCH/xvfb.$n.log" 2>&1 &
    XVFB_PID=$!
    for i in $(seq 1 100); do
      if DISPLAY=:$n xdpyinfo >/dev/null 2>&1; then export DISPLAY=:$n; log "Xvfb pid=$XVFB_PID display=$DISPLAY"; return 0; fi
      kill -0 "$XVFB_PID" 2>/dev/null || break
      sleep 0.05
    done
    kill "$XVFB_PID" 2>/dev/null; wait "$XVFB_PID" 2>/dev/null
    XVFB_PID=""
  done
  log "could not start Xvfb"; return 1
}

# stop_pid PID : TERM, wait up to 3 s, then KILL. Only ever called on PIDs we started.
stop_pid() {
  local pid=$1 i
  [ -n "$pid" ] || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  for i in $(seq 1 30); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  return 0
}

cleanup() {
  stop_pid "$APP_PID"; APP_PID=""
  stop_pid "$XVFB_PID"; XVFB_PID=""
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# cpu_ticks PID : utime+stime (all threads) in clock ticks.
cpu_ticks() {
  local s
  s=$(cat /proc/"$1"/stat 2>/dev/null) || return 1
  s=${s##*) }
  set -- $s
  echo $(( ${12} + ${13} ))
}

# ctx_switches PID : voluntary + involuntary context switches of all its threads (each one a wake-up).
ctx_switches() {
  cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^(voluntary|nonvoluntary)_ctxt_switches:/ { n += $2 } END { print n + 0 }'
}

status_field() { awk -v k="$2:" '$1==k {print $2}' /proc/"$1"/status 2>/dev/null; }

# build_probe : compile sdlprobe.c (LD_PRELOAD shim reporting SDL2 renderer + audio driver); sets PROBE_SO.
# Peer scripts put  LD_PRELOAD=$PROBE_SO SDL_PROBE_OUT=$PROBE_OUT  into the program's environment.
PROBE_SO=""
PROBE_OUT=$SCRATCH/sdlprobe.txt
build_probe() {
  ensure_pkgs gcc libsdl2-dev || return 1
  mkdir -p "$SCRATCH/build"
  gcc -shared -fPIC -O2 -o "$SCRATCH/build/sdlprobe.so" "$PEERS_DIR/sdlprobe.c" $(sdl2-config --cflags) -ldl &&
    PROBE_SO=$SCRATCH/build/sdlprobe.so
}

# probe_fields : the probe's findings for the current run, as "sdl_renderer=... sdl_audio_driver=... ..."
probe_fields() {
  [ -s "$PROBE_OUT" ] || return 0
  local r a
  r=$(grep -o 'sdl_renderer=[^ ]*' "$PROBE_OUT" | tail -1)
  a=$(grep -o 'sdl_audio_driver=.*' "$PROBE_OUT" | tail -1 | sed 's/audio_channels=[0-9]*//; s/ *$//')
  echo "$r${a:+ $a}"
}

# gl_state PID : what GL stack the process has mapped. Only a hint: SDL may load Mesa just to
# probe it, so a mapped llvmpipe does not prove the GL renderer is in use (the probe tells that).
gl_state() {
  local m=/proc/$1/maps
  if grep -q 'swrast_dri\|libgallium\|kms_swrast' "$m" 2>/dev/null; then
    if grep -q libLLVM "$m" 2>/dev/null; then echo mesa-llvmpipe; else echo mesa-softpipe; fi
  elif grep -q 'libGLX_mesa\|libEGL_mesa' "$m" 2>/dev/null; then echo mesa-loaded-no-driver
  else echo none; fi
}

# calc EXPR : floating-point arithmetic via awk (6 decimals); fgt A B : true if A > B
calc() { awk "BEGIN { printf \"%.6f\\n\", $* }"; }
fgt() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a > b) }'; }

# thread_snapshot PID : "tid name ticks" per thread (name with trailing digits folded to N).
thread_snapshot() {
  local t s name
  for t in /proc/"$1"/task/*; do
    s=$(cat "$t/stat" 2>/dev/null) || continue
    name=${s#*(}; name=${name%)*}; name=$(echo "$name" | tr -s ' ' '_' | sed 's/[0-9][0-9]*$/N/')
    s=${s##*) }; set -- $s
    echo "${t##*/} $name $(( ${12} + ${13} ))"
  done
}
# thread_top SNAP0 SNAP1 SECONDS : top 4 thread groups by CPU % over the window, "name:pct,..."
thread_top() {
  awk -v secs="$3" -v hz="$CLK_TCK" 'NR==FNR {t0[$1]=$3; next}
    { d = $3 - (($1 in t0) ? t0[$1] : 0); c[$2] += d; n[$2]++ }
    END { for (k in c) printf "%s %.1f %d\n", k, c[k]/hz/secs*100, n[k] }' <(echo "$1") <(echo "$2") |
    sort -k2,2gr | head -4 | awk '{printf "%s%s(x%d):%s", (NR>1?",":""), $1, $3, $2}'
}

# wait_mapped PID START : seconds from START until PID has a viewable window (or "na").
wait_mapped() {
  local pid=$1 start=$2 deadline
  deadline=$(calc "$start + $MAP_TIMEOUT")
  while kill -0 "$pid" 2>/dev/null; do
    if [ -n "$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -1)" ]; then
      awk -v a="$(now)" -v b="$start" 'BEGIN { printf "%.2f\n", a - b }'; return 0
    fi
    fgt "$(now)" "$deadline" && break
    sleep 0.02
  done
  echo na
}

sleep_until() { local d; d=$(calc "$1 - $(now)"); fgt "$d" 0 && sleep "$d"; return 0; }

# measure_run TAG CMD... : one run; sets RUN_LINE="run=... cpu_pct=... xvfb_cpu_pct=... rss_kb=... map_s=..."
# and returns 1 if the program died before the end of the window.
# Optional hook: before_stop_hook PID, run at the end of the window before the program is stopped
# (e.g. send Escape); it may set HOOK_FIELDS="k=v ..." to add to the run line.
measure_run() {
  local tag=$1; shift
  local t_launch t0 t1 c0 c1 x0 x1 s0 s1 map hwm thr gl pid cpu xcpu top w0 w1 xw0 xw1 wake xwake
  rm -f "$PROBE_OUT"
  t_launch=$(now)
  "$@" >"$SCRATCH/$tag.out" 2>&1 &
  pid=$!; APP_PID=$pid
  map=$(wait_mapped "$pid" "$t_launch")
  sleep_until "$(calc "$t_launch + $WARMUP")"
  t0=$(now); c0=$(cpu_ticks "$pid"); x0=$(cpu_ticks "$XVFB_PID"); s0=$(thread_snapshot "$pid")
  w0=$(ctx_switches "$pid"); xw0=$(ctx_switches "$XVFB_PID")
  [ -n "$c0" ] || { log "$tag: program exited during warm-up (see $SCRATCH/$tag.out)"; wait "$pid" 2>/dev/null; APP_PID=""; return 1; }
  sleep "$WINDOW"
  t1=$(now); c1=$(cpu_ticks "$pid"); x1=$(cpu_ticks "$XVFB_PID"); s1=$(thread_snapshot "$pid")
  w1=$(ctx_switches "$pid"); xw1=$(ctx_switches "$XVFB_PID")
  hwm=$(status_field "$pid" VmHWM); thr=$(status_field "$pid" Threads); gl=$(gl_state "$pid")
  if [ -z "$c1" ]; then log "$tag: program exited during the window (see $SCRATCH/$tag.out)"; wait "$pid" 2>/dev/null; APP_PID=""; return 1; fi
  HOOK_FIELDS=""
  if declare -F before_stop_hook >/dev/null; then before_stop_hook "$pid"; fi
  stop_pid "$pid"; APP_PID=""
  cpu=$(echo "$c0 $c1 $t0 $t1 $CLK_TCK" | awk '{printf "%.1f", ($2-$1)/$5/($4-$3)*100}')
  xcpu=$(echo "$x0 $x1 $t0 $t1 $CLK_TCK" | awk '{printf "%.1f", ($2-$1)/$5/($4-$3)*100}')
  top=$(thread_top "$s0" "$s1" "$(calc "$t1 - $t0")")
  wake=$(echo "$w0 $w1 $t0 $t1" | awk '{printf "%.0f", ($2-$1)/($4-$3)}')
  xwake=$(echo "$xw0 $xw1 $t0 $t1" | awk '{printf "%.0f", ($2-$1)/($4-$3)}')
  RUN_LINE="run=$tag cpu_pct=$cpu xvfb_cpu_pct=$xcpu wakeups_per_s=$wake xvfb_wakeups_per_s=$xwake rss_kb=$hwm map_s=$map threads=$thr top_threads=$top gl_libs=$gl$(p=$(probe_fields); echo "${p:+ $p}")${HOOK_FIELDS:+ $HOOK_FIELDS}"
}

# measure_runs TAG CMD... : RUNS runs (each retried once if the program died), then a summary line.
# Uses PEER (name) and EXTRA (extra summary fields) from the caller.
measure_runs() {
  local tag=$1; shift
  local i out=() tries
  for i in $(seq 1 "$RUNS"); do
    for tries in 1 2; do
      RUN_LINE=""
      if measure_run "$tag-$i" "$@"; then out+=("$RUN_LINE"); echo "$RUN_LINE" >&2; break; fi
      log "$tag-$i attempt $tries failed"
    done
  done
  summarize "$tag" "${out[@]}"
}

# field NAME LINE... : values of NAME=... from lines
field() { local k=$1; shift; printf '%s\n' "$@" | tr ' ' '\n' | sed -n "s/^$k=//p"; }

# stat_of VALUES(on stdin) : "median min..max" (numbers only; "na" when none)
stat_of() {
  sort -g | awk '/^[0-9.]+$/ {v[n++]=$1} END { if (!n) {print "na na"; exit}
    m = (n%2) ? v[int(n/2)] : (v[n/2-1]+v[n/2])/2; printf "%g %g..%g\n", m, v[0], v[n-1] }'
}

summarize() {
  local tag=$1; shift
  local n=$# cpu xcpu rss map gl wake wake_r xwake xwake_r
  read -r cpu cpu_r < <(field cpu_pct "$@" | stat_of)
  read -r xcpu xcpu_r < <(field xvfb_cpu_pct "$@" | stat_of)
  read -r rss rss_r < <(field rss_kb "$@" | stat_of)
  read -r wake wake_r < <(field wakeups_per_s "$@" | stat_of)
  read -r xwake xwake_r < <(field xvfb_wakeups_per_s "$@" | stat_of)
  read -r map map_r < <(field map_s "$@" | stat_of)
  gl=$(field gl_libs "$@" | sort -u | paste -sd, -)
  local rend; rend=$(field sdl_renderer "$@" | sort -u | paste -sd, -)
  local adrv; adrv=$(field sdl_audio_driver "$@" | sort -u | paste -sd, -)
  local f med rng more=""
  for f in ${SUMMARY_FIELDS:-}; do   # extra numeric per-run fields to summarize
    read -r med rng < <(field "$f" "$@" | stat_of)
    more+=" ${f}_median=$med ${f}_range=$rng"
  done
  echo "peer=${PEER:-$tag} variant=$tag runs_ok=$n/$RUNS window_s=$WINDOW cpu_pct_median=$cpu cpu_pct_range=$cpu_r xvfb_cpu_pct_median=$xcpu xvfb_cpu_pct_range=$xcpu_r wakeups_per_s_median=$wake xvfb_wakeups_per_s_median=$xwake rss_kb=$rss rss_kb_range=$rss_r map_s_median=$map map_s_range=$map_r gl_libs=${gl:-na}${rend:+ sdl_renderer=$rend}${adrv:+ sdl_audio_driver=$adrv}${more}${EXTRA:+ $EXTRA}"
}
