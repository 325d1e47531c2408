#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The browser build. Installs what is missing (Debian 12: emscripten; with
# --test also chromium, chromium-driver and python3-selenium), fetches
# AdPlug's Debian source for its Nuked OPL3 emulator (into build-web/.build,
# never into the repository), and builds the page into build-web/:
# index.html, retrace.js, retrace.wasm, the audio worklet, the style sheet,
# the emulator's licence and the scripts the tests replay.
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
packages=(emscripten cmake ninja-build nlohmann-json3-dev dpkg-dev python3)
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

# --- AdPlug's source, through a private apt set-up ---
# A fresh Debian 12 has no deb-src entries. The system's own entries for its
# Debian archive are copied as deb-src into a sources list of the build's
# own, with lists and caches of its own, so the system's apt set-up is left
# as it is; apt checks the source package against the archive's signed
# index, and dpkg-source checks the unpacked files against the .dsc.
adplug_root=$work/adplug
adplug_source() { compgen -G "$adplug_root/src/adplug-*/src/nukedopl.c" | head -n 1 | sed 's|/src/nukedopl.c$||'; }
if [ -z "$(adplug_source)" ]; then
  rm -rf "$adplug_root"
  mkdir -p "$adplug_root"/apt/{sources.list.d,lists/partial,cache/archives/partial} "$adplug_root/src"
  /usr/bin/python3 - "$adplug_root/apt/sources.list.d" <<'PY'
import glob, os, re, sys
codename = ""
for line in open("/etc/os-release"):
    if line.startswith("VERSION_CODENAME="):
        codename = line.split("=", 1)[1].strip().strip('"')
def ours(suite):  # the release itself, its updates and its security archive
    return bool(codename) and (suite == codename or suite.startswith(codename + "-"))
one_line, stanzas = [], []
for path in ["/etc/apt/sources.list"] + sorted(glob.glob("/etc/apt/sources.list.d/*.list")):
    if not os.path.isfile(path):
        continue
    for line in open(path):
        words = line.split("#", 1)[0].split()
        if not words or words[0] != "deb":
            continue
        rest = words[1:]
        options = []
        while rest and rest[0].startswith("["):  # [signed-by=... arch=...]
            while rest:
                options.append(rest.pop(0))
                if options[-1].endswith("]"):
                    break
        if len(rest) >= 2 and ours(rest[1]):
            one_line.append(" ".join(["deb-src"] + options + rest))
for path in sorted(glob.glob("/etc/apt/sources.list.d/*.sources")):
    for para in re.split(r"\n\s*\n", open(path).read()):
        lines = [l for l in para.splitlines() if l.strip() and not l.lstrip().startswith("#")]
        fields = {}
        for l in lines:
            if ":" in l and not l[0].isspace():
                k, v = l.split(":", 1)
                fields[k.strip().lower()] = v.strip()
        if "deb" not in fields.get("types", "").split() or fields.get("enabled", "yes").lower() == "no":
            continue
        suites = [s for s in fields.get("suites", "").split() if ours(s)]
        if not suites:
            continue
        kept = [l for l in lines if not re.match(r"(?i)(types|suites|enabled)\s*:", l)]
        stanzas.append("\n".join(["Types: deb-src", "Suites: " + " ".join(suites)] + kept))
if not one_line and not stanzas:
    sys.exit("web: no Debian archive for '%s' in the system's apt sources" % codename)
with open(os.path.join(sys.argv[1], "debian-src.list"), "w") as f:
    f.write("".join(l + "\n" for l in one_line))
with open(os.path.join(sys.argv[1], "debian-src.sources"), "w") as f:
    f.write("\n\n".join(stanzas) + "\n")
PY
  apt_options=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$PWD/$adplug_root/apt/sources.list.d"
               -o "Dir::State::Lists=$PWD/$adplug_root/apt/lists" -o "Dir::Cache=$PWD/$adplug_root/apt/cache")
  [ "$(id -u)" -eq 0 ] && apt_options+=(-o APT::Sandbox::User=root)
  echo "web: fetching AdPlug's source package (for its Nuked OPL3)"
  apt-get "${apt_options[@]}" -qq update
  (cd "$adplug_root/src" && apt-get "${apt_options[@]}" -qq source adplug >/dev/null)
  rm -rf "$adplug_root/apt"
fi
adplug=$(adplug_source)
[ -n "$adplug" ] || { echo "web: AdPlug's source did not unpack into $adplug_root/src" >&2; exit 1; }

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
  -DADPLUG_SOURCE_DIR="$PWD/$adplug" -DRETRACE_PAGE_DIR="$PWD/$page" 2>&1 >/dev/null |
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
    native=${RETRACE_NATIVE:-build/retrace}
    if [ ! -x "$native" ]; then
      scripts/install-deps.sh
      cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
      cmake --build build --target retrace -j "$jobs"
      native=build/retrace
    fi
    RETRACE_PAGE_DIR="$PWD/$page" RETRACE_NATIVE="$PWD/$native" exec /usr/bin/python3 tests/web/run_tests.py
    ;;
esac
