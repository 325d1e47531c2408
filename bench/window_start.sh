#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Time from start to the window being shown, on a private Xvfb (median of
# RUNS starts). Goal: at most 80 ms.
#
#   bench/window_start.sh [BUILD_DIR [RUNS]]   (BUILD_DIR default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-10}
[[ -x $build/retrace && -x $build/bench/window_start_time ]] ||
    { echo "window_start: build retrace and window_start_time in $build first" >&2; exit 2; }
"$build/bench/window_start_time" "$build/retrace" "$runs"
