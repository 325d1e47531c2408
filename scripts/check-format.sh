#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Every C++ file of the project as clang-format (.clang-format) writes it,
# and every source file (code, scripts, build files, the page) carrying the
# project's licence line, "SPDX-License-Identifier: GPL-2.0-or-later", at its top.
#   scripts/check-format.sh          check; list the files that differ
#   scripts/check-format.sh --fix    rewrite them (the formatting only)
set -euo pipefail
cd "$(dirname "$0")/.."
format=$(command -v clang-format-14 || command -v clang-format || true)
[ -n "$format" ] || { echo "check-format: clang-format not found (Debian: clang-format)" >&2; exit 1; }
mapfile -t files < <(git ls-files '*.cpp' '*.hpp' '*.h' | grep -v '^tests/data/')
if [ "${1:-}" = "--fix" ]; then
  "$format" -i "${files[@]}"
  exit 0
fi
bad=()
for f in "${files[@]}"; do
  "$format" --dry-run -Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done
unlicensed=()
while IFS= read -r f; do
  head -n 3 "$f" | grep -q "SPDX-License-Identifier: GPL-2.0-or-later" || unlicensed+=("$f")
done < <(git ls-files '*.cpp' '*.hpp' '*.h' '*.c' '*.sh' '*.py' '*.cmake' '*CMakeLists.txt' '*.js' '*.css' '*.html' '*.asm' \
           .ci/run | grep -v '^tests/data/')
if [ ${#unlicensed[@]} -gt 0 ]; then
  printf 'check-format: no licence line (SPDX-License-Identifier: GPL-2.0-or-later) at the top: %s\n' \
    "${unlicensed[@]}" >&2
  exit 1
fi
if [ ${#bad[@]} -gt 0 ]; then
  printf 'check-format: not as clang-format writes it: %s\n' "${bad[@]}" >&2
  echo "check-format: scripts/check-format.sh --fix rewrites them" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files as clang-format writes them"
