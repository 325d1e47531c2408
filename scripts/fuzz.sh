#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the three fuzz harnesses with clang (build-fuzz/) and runs each for
# SECONDS (default 30) over a copy of its kept corpus, with its dictionary,
# as many at once as there are cores. The harnesses' rooms are a unity build
# (each room's files compiled as one), which is the quicker build.
# A crash, a leak, a timeout or a broken round trip fails the run; the input
# that did it is left in build-fuzz/findings/HARNESS/.
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DRETRACE_FUZZ=ON -DRETRACE_BENCH=OFF -DBUILD_TESTING=OFF -DCMAKE_UNITY_BUILD=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz --target script_fuzz options_fuzz config_fuzz
# Each harness is one process on one core: as many run at once as there
# are cores, each for its full SECONDS.
slots=$(nproc)
fuzz_one() {  # fuzz_one HARNESS: its run, its status in build-fuzz/HARNESS.status
  local harness=$1 work=build-fuzz/corpus/$1 findings=build-fuzz/findings/$1 status=0
  rm -rf "$work" "$findings"
  mkdir -p "$work" "$findings"
  cp tests/data/fuzz/$harness/* "$work/"
  build-fuzz/fuzz/${harness}_fuzz -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -print_final_stats=1 \
    -dict=fuzz/$harness.dict -artifact_prefix="$findings/" "$work" > build-fuzz/$harness.log 2>&1 || status=$?
  echo $status > build-fuzz/$harness.status
}
harnesses=(script options config)
for harness in "${harnesses[@]}"; do
  while [ "$(jobs -pr | wc -l)" -ge "$slots" ]; do wait -n || true; done
  echo "fuzz: $harness for ${seconds} s"
  rm -f build-fuzz/$harness.status
  fuzz_one $harness &
done
wait
failed=0
for harness in "${harnesses[@]}"; do
  if [ "$(cat build-fuzz/$harness.status 2>/dev/null)" != 0 ]; then
    tail -40 build-fuzz/$harness.log >&2
    echo "fuzz: $harness failed; the input is in build-fuzz/findings/$harness/" >&2
    failed=1
    continue
  fi
  echo "fuzz: $harness: $(grep -E "stat::number_of_executed_units|stat::peak_rss_mb" build-fuzz/$harness.log | tr '\n' ' ')"
done
exit $failed
