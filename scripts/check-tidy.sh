#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# clang-tidy over the program's own sources (.clang-tidy says which checks
# and why), from a build folder's compile_commands.json. Fails on any finding.
#   scripts/check-tidy.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
tidy=$(command -v run-clang-tidy-14 || command -v run-clang-tidy || true)
[ -n "$tidy" ] || { echo "check-tidy: run-clang-tidy not found (Debian: clang-tidy)" >&2; exit 1; }
[ -f "$build/compile_commands.json" ] || { echo "check-tidy: no $build/compile_commands.json; build first" >&2; exit 1; }
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! "$tidy" -p "$build" -quiet -j "$(nproc)" -extra-arg=-Wno-unknown-warning-option "$PWD/src/" >"$log" 2>&1; then
  grep -E "(warning|error):" "$log" | grep -v "^[0-9]* warnings\? generated" >&2 || tail -30 "$log" >&2
  echo "check-tidy: clang-tidy found the above" >&2
  exit 1
fi
echo "check-tidy: no findings"
