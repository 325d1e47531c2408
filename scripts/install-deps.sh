#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs what building and playing retrace needs on Debian 12, through
# apt-get as root (or through sudo); with --test, also what its tests and
# benchmarks need. Packages already there are skipped.
#   scripts/install-deps.sh           build and play (scripts/play.sh)
#   scripts/install-deps.sh --test    build, play and test (scripts/test.sh)
set -euo pipefail

# The compiler and build tools, and the libraries the program is built with.
packages=(
  build-essential cmake ninja-build pkg-config
  libsdl2-dev libadplug-dev libpng-dev nlohmann-json3-dev libsndfile1-dev
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
)
if [ "${1:-}" = "--test" ]; then
  # GoogleTest and Google Benchmark; a real window under Xvfb with a window
  # manager (openbox), driven by xdotool, read back with ImageMagick's import
  # and xprop; captures played with adplay, videos read back with ffprobe and
  # ffmpeg; clang for the sanitizers, the fuzzers and the source checks; the
  # install test's validators and the Debian package tools.
  packages+=(libgtest-dev libbenchmark-dev xvfb xauth xdotool imagemagick openbox x11-utils libxfixes-dev adplay
    ffmpeg clang libclang-rt-14-dev clang-format clang-tidy desktop-file-utils appstream man-db dpkg-dev file)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "install-deps: run as root to install: ${missing[*]}" >&2; exit 1; }
  as_root=(sudo)
fi
echo "install-deps: installing ${missing[*]}"
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
