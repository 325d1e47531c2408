#!/usr/bin/env bash
# Installs what building and testing retrace needs on Debian 12, through
# apt-get as root (or through sudo). Packages already there are skipped.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libsdl2-dev libadplug-dev libpng-dev nlohmann-json3-dev libsndfile1-dev
  libgtest-dev libbenchmark-dev
)
if [ "${1:-}" = "--test" ]; then
  # The tests also open a real window under Xvfb and play captures with adplay;
  # the install test checks the installed files with the distribution's
  # validators and builds the Debian package (CPack reads the binary with file).
  packages+=(xvfb xauth xdotool adplay clang desktop-file-utils appstream man-db dpkg-dev file)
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
