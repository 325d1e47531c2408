#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs what is missing, then checks and tests everything: the layering
# rule, the formatting and clang-tidy; every test once in the ordinary build
# and once under AddressSanitizer and UndefinedBehaviorSanitizer (both with
# warnings as errors), and the video tests under ThreadSanitizer; the three
# fuzzers for 30 seconds each; and the browser page with its tests in
# headless Chromium. Ends with the time each stage took.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --test
jobs=$(nproc)

times=()
stage() {  # stage NAME COMMAND...: runs the command and keeps how long it took
  local name=$1 start=$SECONDS
  shift
  "$@"
  times+=("$(printf '%-14s %5d s' "$name" $((SECONDS - start)))")
}

build() {
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRETRACE_WERROR=ON >/dev/null
  cmake --build build
}
# The sanitizers' builds leave out what they would not test: the benchmarks,
# and the page's host compiled natively (for the warnings and clang-tidy,
# which the ordinary build gives). They are unity builds: each room's files
# are compiled as one, which parses the headers they share once.
build_sanitize() {
  cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=sanitize -DRETRACE_BENCH=OFF -DRETRACE_WEB_HOST=OFF \
    -DCMAKE_UNITY_BUILD=ON -DRETRACE_WERROR=ON >/dev/null
  cmake --build build-sanitize
}
test_sanitize() {
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp" \
    ctest --test-dir build-sanitize --output-on-failure -j "$jobs"
}
# The video writer's threads under ThreadSanitizer: a build of the program
# and the video tests only (they run the program), with the libraries that
# are not built for it left unchecked (tests/tsan.supp).
test_threads() {
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=tsan -DRETRACE_BENCH=OFF -DRETRACE_WEB_HOST=OFF \
    -DCMAKE_UNITY_BUILD=ON -DRETRACE_WERROR=ON >/dev/null
  cmake --build build-tsan --target retrace video_test
  TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/tests/tsan.supp" \
    ctest --test-dir build-tsan --output-on-failure -j "$jobs" -R '^Video'
}

stage layers scripts/check-layers.sh
stage format scripts/check-format.sh
stage build build
stage ctest ctest --test-dir build --output-on-failure -j "$jobs"
stage tidy scripts/check-tidy.sh build
stage sanitize-build build_sanitize
stage sanitize-ctest test_sanitize
stage tsan test_threads
stage fuzz scripts/fuzz.sh 30
# The browser build: installs emscripten, chromium, chromium-driver and
# python3-selenium if missing, builds the page into build-web/ and runs the
# browser tests (tests/web/) in headless Chromium against build/retrace.
stage web bash scripts/web.sh --test

printf 'test: %s\n' "${times[@]}"
