#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Makes the README's picture of the game with the program itself: a
# headless run playing itself (seed and refresh fixed, so the picture is
# the same every time), its --screenshot of one refresh, scaled by two to
# the 4:3 shape the window shows (640 x 480, each pixel a whole block but
# for the 1.2 of the aspect, nearest-neighbour) with ImageMagick.
#   scripts/readme-screenshot.sh [BUILD_DIR]      writes docs/screenshot.png
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
[ -x "$build/retrace" ] || { echo "readme-screenshot: no $build/retrace; build first" >&2; exit 1; }
command -v convert >/dev/null || { echo "readme-screenshot: ImageMagick's convert is needed (Debian: imagemagick)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
refresh=1300
"$build/retrace" --headless --autoplay --seed 7 --refreshes $((refresh + 1)) --screenshot "$refresh:$work/shot.png"
mkdir -p docs
convert "$work/shot.png" -sample 640x480\! -strip docs/screenshot.png
echo "readme-screenshot: docs/screenshot.png from refresh $refresh of seed 7"
