#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The browser build. Installs what is missing (Debian 12: emscripten; with
# --test also chromium, chromium-driver and python3-selenium) and builds the
# page into build-web/: index.html, retrace.js, retrace.wasm, the audio
# worklet, the style sheet and the scripts the tests replay. Everything it
# builds is the project's own: nothing is fetched.
#
#   scripts/web.sh           build the page
#   scripts/web.sh --serve   build it, then serve it on 127.0.0.1 and print the address
#                            (PORT=N picks the port; the first free one from 8000 otherwise)
#   scripts/web.sh --test    build it, then run the browser tests (tests/web/) in headless
#                            Chromium against the native build/retrace (built if missing)
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-}
case $mode in
  "" | --serve | --test) ;;
  *) echo "usage: scripts/web.sh [--serve | --test]" >&2; exit 2 ;;
esac

page=build-web
work=$page/.build
jobs=$(nproc)
((jobs > 8)) && jobs=8

# --- what the build needs, installed as scripts/install-deps.sh does ---
packages=(emscripten cmake ninja-build nlohmann-json3-dev python3)
if [ "$mode" = "--test" ]; then
  packages+=(chromium chromium-driver python3-selenium)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
as_root=()
if [ "$(id -u)" -ne 0 ]; then as_root=(sudo); fi
if [ ${#missing[@]} -gt 0 ]; then
  if [ ${#as_root[@]} -gt 0 ] && ! command -v sudo >/dev/null; then
    echo "web: run as root to install: ${missing[*]}" >&2
    exit 1
  fi
  echo "web: installing ${missing[*]}"
  "${as_root[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# --- the native program: it draws the page's icons, and the tests compare with it ---
native=${RETRACE_NATIVE:-build/retrace}
if [ ! -x "$native" ]; then
  scripts/install-deps.sh
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build --target retrace -j "$jobs"
  native=build/retrace
fi

# --- the build ---
# This machine's set-up has two traps: the node that emcc's optimiser runs
# finds Debian's acorn only through NODE_PATH, and Debian's emscripten uses
# a frozen library cache that an EM_CACHE of one's own would replace. (A
# third is only met when running the build in node 20, which loads the
# .wasm through fetch and fails on a file path: node --no-experimental-fetch.)
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"
unset EM_CACHE
mkdir -p "$page"
# (emcmake tells the command it runs on stderr: only errors go on.)
# With --test, as the test command's other builds: warnings are errors, and
# the page's build is shown to keep the layering rule (cmake/probe_rooms.cmake).
werror=OFF
[ "$mode" = "--test" ] && werror=ON
emcmake cmake -S src/host/web -B "$work/cmake" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRETRACE_WERROR=$werror \
  -DRETRACE_PAGE_DIR="$PWD/$page" -DRETRACE_ICON_PROGRAM="$(readlink -f "$native")" 2>&1 >/dev/null |
  { grep -v '^configure: ' || true; } >&2
cmake --build "$work/cmake" -j "$jobs"
if [ "$mode" = "--test" ]; then
  cmake -DBUILD_DIR="$work/cmake" -P cmake/probe_rooms.cmake
fi
sizes=$(cd "$page" && cat index.html retrace.js retrace.wasm | wc -c)
gzipped=$(cd "$page" && for f in index.html retrace.js retrace.wasm; do gzip -9c "$f" | wc -c; done | awk '{ s += $1 } END { print s }')
echo "web: the page is in $page/ (index.html + retrace.js + retrace.wasm: $((sizes / 1024)) KB, $((gzipped / 1024)) KB with gzip -9)"

case $mode in
  --serve)
    port=${PORT:-}
    if [ -z "$port" ]; then
      port=$(/usr/bin/python3 -c '
import socket
for p in range(8000, 8100):
    s = socket.socket()
    try:
        s.bind(("127.0.0.1", p)); print(p); break
    except OSError: pass
    finally: s.close()')
    fi
    echo "web: serving the page at http://127.0.0.1:$port/ (Ctrl+C stops)"
    exec /usr/bin/python3 -m http.server --bind 127.0.0.1 "$port" --directory "$page"
    ;;
  --test)
    RETRACE_PAGE_DIR="$PWD/$page" RETRACE_NATIVE="$PWD/$native" exec /usr/bin/python3 tests/web/run_tests.py
    ;;
esac
