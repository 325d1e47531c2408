#!/usr/bin/env bash
# Installs what is missing, builds retrace optimised and starts it in a window.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DRETRACE_BENCH=OFF >/dev/null
cmake --build build-release
exec build-release/retrace "$@"
