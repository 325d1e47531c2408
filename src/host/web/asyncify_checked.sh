#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Runs the page's link (the command given) and fails it when Binaryen says
# that a pattern of ASYNCIFY_REMOVE (src/host/web/CMakeLists.txt) matches
# no function of the page: a function renamed in a room would otherwise
# leave its pattern behind silently, and Asyncify would instrument it again.
#   asyncify_checked.sh LINK-COMMAND...
log=$(mktemp) || exit 1
trap 'rm -f "$log"' EXIT
"$@" 2>"$log"
status=$?
cat "$log" >&2
# (Binaryen's line: "... non-matching pattern: NAME (NAME as it matched it)")
stale=$(sed -n 's/.*list contained a non-matching pattern: *//p' "$log" | sed 's/ (.*)$//')
if [ -n "$stale" ]; then
  printf '%s\n' "$stale" | while IFS= read -r pattern; do
    echo "web: the ASYNCIFY_REMOVE pattern '$pattern' (src/host/web/CMakeLists.txt) names no function of the page any more" >&2
  done
  # The output is not kept, so that the next build links again.
  while [ $# -gt 1 ]; do
    if [ "$1" = "-o" ]; then rm -f "$2" "${2%.js}.wasm"; fi
    shift
  done
  exit 1
fi
exit $status
