#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The rule of who may include whom, checked on the sources. The rule is the
# table cmake/rooms.txt, which the build reads too (a room compiles with
# the include folders of what it may use and nothing else); this check also
# covers what a build never compiles, says which line broke which rule, and
# holds the table to the code: every source file is in a room, and a room's
# headers include exactly the rooms and libraries the table says they show.
#   scripts/check-layers.sh [SRC_DIR [TABLE]]
set -uo pipefail
here=$(dirname "$0")
src=${1:-$here/../src}
table=${2:-$here/../cmake/rooms.txt}
name_of_table=cmake/rooms.txt

failures=0
fail() {
  echo "check-layers: $*" >&2
  failures=$((failures + 1))
}

# --- the table ---
declare -A where uses shows libs headers_of folder_room file_room
rooms=()
libraries=()
re_room='^room +([A-Za-z0-9_]+) *\|([^|]*)\|([^|]*)\|([^|]*)\|([^|]*)$'
re_library='^library +([A-Za-z0-9_]+) *\|([^|]*)\|([^|]*)$'
number=0
while IFS= read -r line || [ -n "$line" ]; do
  number=$((number + 1))
  [[ $line =~ ^[[:space:]]*(#|$) ]] && continue
  if [[ $line =~ $re_room ]]; then
    name=${BASH_REMATCH[1]}
    rooms+=("$name")
    read -ra words <<<"${BASH_REMATCH[2]}" && where[$name]=${words[*]}
    read -ra words <<<"${BASH_REMATCH[3]}" && uses[$name]=${words[*]}
    read -ra words <<<"${BASH_REMATCH[4]}" && shows[$name]=${words[*]}
    read -ra words <<<"${BASH_REMATCH[5]}" && libs[$name]=${words[*]}
  elif [[ $line =~ $re_library ]]; then
    name=${BASH_REMATCH[1]}
    libraries+=("$name")
    read -ra words <<<"${BASH_REMATCH[2]}" && headers_of[$name]=${words[*]}
  else
    fail "$name_of_table:$number: not a room or library line"
  fi
done <"$table"

has() { [[ " $1 " == *" $2 "* ]]; }  # has LIST WORD

for room in "${rooms[@]}"; do
  for entry in ${where[$room]}; do
    if [[ $entry == *.[ch]pp ]]; then
      [ -f "$src/$entry" ] || fail "$name_of_table: room $room: no file src/$entry"
      file_room[$entry]=$room
    else
      [ -d "$src/$entry" ] || fail "$name_of_table: room $room: no folder src/$entry"
      [ -n "${folder_room[$entry]:-}" ] && fail "$name_of_table: src/$entry is in two rooms, ${folder_room[$entry]} and $room"
      folder_room[$entry]=$room
    fi
  done
done

found=""
room_of() {  # room_of PATH: the room of a path below src/ (or of an include) in $found, or ""
  found=${file_room[$1]:-}
  if [ -z "$found" ] && [[ $1 == */* ]]; then found=${folder_room[${1%/*}]:-}; fi
}

for room in "${rooms[@]}"; do
  for use in ${uses[$room]}; do
    if [[ $use == */* ]]; then
      room_of "$use"
      [ -f "$src/$use" ] && [ -n "$found" ] && [ "$found" != "$room" ] ||
        fail "$name_of_table: room $room may use $use, which is no other room's header"
    elif ! has "${rooms[*]}" "$use" || [ "$use" = "$room" ]; then
      fail "$name_of_table: room $room may use '$use', which is no other room"
    fi
  done
  for shown in ${shows[$room]}; do
    has "${uses[$room]} ${libs[$room]}" "$shown" ||
      fail "$name_of_table: the headers of $room show '$shown', which $room may not use"
  done
  for library in ${libs[$room]}; do
    has "${libraries[*]}" "$library" || fail "$name_of_table: room $room links '$library', which is no library"
  done
done

# --- the code ---
declare -A shown_by
while IFS= read -r file; do
  rel=${file#"$src"/}
  room_of "$rel"
  room=$found
  if [ -z "$room" ]; then
    fail "src/$rel: in no room of $name_of_table"
    continue
  fi
  header=0
  [[ $rel == *.hpp ]] && header=1
  while IFS= read -r line; do
    number=${line%%:*}
    text=${line#*:}
    if [[ $text =~ \#include[[:space:]]*\"([^\"]+)\" ]]; then
      path=${BASH_REMATCH[1]}
      room_of "$path"
      target=$found
      [ -z "$target" ] || [ "$target" = "$room" ] && continue
      if ! has "${uses[$room]}" "$target" && ! has "${uses[$room]}" "$path"; then
        fail "src/$rel:$number: $room may not include $path (room $target)"
      elif [ $header = 1 ]; then
        shown_by[$room:$target]=1
        has "${shows[$room]}" "$target" ||
          fail "src/$rel:$number: a header of $room includes $path, but $name_of_table does not say the headers of $room show $target"
      fi
    elif [[ $text =~ \#include[[:space:]]*\<([^\>]+)\> ]]; then
      path=${BASH_REMATCH[1]}
      for library in "${libraries[@]}"; do
        for prefix in ${headers_of[$library]}; do
          [[ $path == "$prefix"* ]] || continue
          if ! has "${libs[$room]}" "$library"; then
            allowed=""
            for other in "${rooms[@]}"; do has "${libs[$other]}" "$library" && allowed+=" $other"; done
            fail "src/$rel:$number: $room may not include <$path> (library $library: only${allowed:- no room})"
          elif [ $header = 1 ]; then
            shown_by[$room:$library]=1
            has "${shows[$room]}" "$library" ||
              fail "src/$rel:$number: a header of $room includes <$path>, but $name_of_table does not say the headers of $room show $library"
          fi
        done
      done
    fi
  done < <(grep -n '#include' "$file")
done < <(find "$src" -name '*.cpp' -o -name '*.hpp' | sort)

for room in "${rooms[@]}"; do
  for shown in ${shows[$room]}; do
    [ -n "${shown_by[$room:$shown]:-}" ] ||
      fail "$name_of_table: the headers of $room show $shown, but none of them includes it"
  done
done

if [ $failures -gt 0 ]; then
  echo "check-layers: $failures break(s) of the rule in $name_of_table" >&2
  exit 1
fi
echo "check-layers: every include follows the rule"
