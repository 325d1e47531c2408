#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The rule of who may include whom (README: "How the code is laid out"),
# checked on the sources: each room of src/ may include only the rooms
# listed for it, and the outside libraries only where they belong. The
# build enforces the same rule through each room's include folder; this
# check also catches what a build never compiles, and says which rule broke.
#   scripts/check-layers.sh [SRC_DIR]
set -uo pipefail
src=${1:-$(dirname "$0")/../src}

# room: the rooms it may include (besides itself)
rules=(
  "failure:"
  "machine:"
  "machine/opl: machine"
  "game: machine graphics sound input"
  "graphics: machine game sound input"
  "sound: machine game graphics input"
  "input: machine game graphics sound"
  "picture: machine"
  "port: failure machine picture"
  "cli: failure machine machine/opl"
  "capture: failure machine machine/opl game graphics sound input cli picture"
  "host/headless: machine"
  "host/sdl: failure machine machine/opl picture port"
  "host/web: failure machine machine/opl game graphics sound input cli capture picture port session"
  "tools: failure machine game graphics sound input capture host/headless"
  "session: failure machine game graphics sound input cli capture tools"
  "app: *"
)
# library header: the rooms that may use it
libraries=(
  "SDL.h: host/sdl"
  "adplug/: machine/opl"
  "png.h: capture"
  "sndfile.h: capture"
  "nlohmann/: capture"
  "emscripten: host/web"
  "libav: capture"
)

room_of() {  # the room of a path below src/, or of an include ("machine/opl/x.hpp")
  local p=$1
  case $p in
    machine/opl/*) echo machine/opl ;;
    host/*/*) echo "${p%/*}" ;;
    */*) echo "${p%%/*}" ;;
    *) echo "" ;;
  esac
}

allowed() {  # allowed ROOM TARGET
  local room=$1 target=$2 entry
  [ "$room" = "$target" ] && return 0
  for entry in "${rules[@]}"; do
    if [ "${entry%%:*}" = "$room" ]; then
      local items=${entry#*:}
      items=${items# }
      [ "$items" = "*" ] && return 0
      local list=" $items "
      [[ $list == *" $target "* ]] && return 0
      return 1
    fi
  done
  return 1
}

failures=0
while IFS= read -r file; do
  rel=${file#"$src"/}
  room=$(room_of "$rel")
  known=0
  for entry in "${rules[@]}"; do [ "${entry%%:*}" = "$room" ] && known=1; done
  if [ $known = 0 ]; then
    echo "check-layers: src/$rel: the room '$room' has no rule in scripts/check-layers.sh" >&2
    failures=$((failures + 1))
    continue
  fi
  while IFS= read -r line; do
    number=${line%%:*}
    text=${line#*:}
    if [[ $text =~ \#include[[:space:]]*\"([^\"]+)\" ]]; then
      target=$(room_of "${BASH_REMATCH[1]}")
      if [ -n "$target" ] && ! allowed "$room" "$target"; then
        echo "check-layers: src/$rel:$number: $room may not include ${BASH_REMATCH[1]} ($target)" >&2
        failures=$((failures + 1))
      fi
    elif [[ $text =~ \#include[[:space:]]*\<([^\>]+)\> ]]; then
      header=${BASH_REMATCH[1]}
      for entry in "${libraries[@]}"; do
        prefix=${entry%%:*}
        if [[ $header == "$prefix"* ]] && [[ " ${entry#*:} " != *" $room "* ]] && [ "$room" != app ]; then
          echo "check-layers: src/$rel:$number: $room may not include <$header> (only ${entry#*: })" >&2
          failures=$((failures + 1))
        fi
      done
    fi
  done < <(grep -n '#include' "$file")
done < <(find "$src" -name '*.cpp' -o -name '*.hpp' | sort)

if [ $failures -gt 0 ]; then
  echo "check-layers: $failures include(s) across a forbidden boundary" >&2
  exit 1
fi
echo "check-layers: every include follows the rule"
