#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the three fuzz harnesses with clang (build-fuzz/) and runs each for
# SECONDS (default 30) over a copy of its kept corpus, with its dictionary.
# A crash, a leak, a timeout or a broken round trip fails the run; the input
# that did it is left in build-fuzz/findings/HARNESS/.
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DRETRACE_FUZZ=ON -DRETRACE_BENCH=OFF -DBUILD_TESTING=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz --target script_fuzz options_fuzz config_fuzz
for harness in script options config; do
  work=build-fuzz/corpus/$harness findings=build-fuzz/findings/$harness
  rm -rf "$work" "$findings"
  mkdir -p "$work" "$findings"
  cp tests/data/fuzz/$harness/* "$work/"
  echo "fuzz: $harness for ${seconds} s"
  if ! build-fuzz/fuzz/${harness}_fuzz -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -print_final_stats=1 \
      -dict=fuzz/$harness.dict -artifact_prefix="$findings/" "$work" > build-fuzz/$harness.log 2>&1; then
    tail -40 build-fuzz/$harness.log >&2
    echo "fuzz: $harness failed; the input is in $findings/" >&2
    exit 1
  fi
  grep -E "stat::number_of_executed_units|stat::peak_rss_mb" build-fuzz/$harness.log | tr '\n' ' '
  echo
done
