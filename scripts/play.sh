#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs what building and playing needs (not the test tools), builds
# retrace optimised in build-release/ beside this script's folder, and
# starts it in a window from the folder it was called from, with the
# arguments given (bash scripts/play.sh --scale 3).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
"$repo/scripts/install-deps.sh"
cmake -S "$repo" -B "$repo/build-release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DRETRACE_BENCH=OFF \
  >/dev/null
cmake --build "$repo/build-release"
exec "$repo/build-release/retrace" "$@"
