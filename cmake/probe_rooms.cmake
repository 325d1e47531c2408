# SPDX-License-Identifier: GPL-2.0-or-later
# Shows that the build keeps the rule (cmake/rooms.txt): for a room, one
# header of every room it may not use, and the first header of every
# library it may not include, each on its own in a probe file compiled
# exactly as the build compiles the room's own files (compile_commands.json).
# Every such probe must fail because that header is not found; a probe of
# the room's own header, and of each single header it may use, must compile
# (so a broken command cannot pass for a kept rule). A library header that
# the compiler finds on its own (<png.h> in /usr/include) cannot be hidden
# by the build: scripts/check-layers.sh alone keeps those.
#
#   cmake -DBUILD_DIR=build [-DROOMS="sdl;tools"] -P cmake/probe_rooms.cmake
#   cmake -DBUILD_DIR=build -DPAIRS="sdl:game/game.hpp,..." -P cmake/probe_rooms.cmake
#
# Without ROOMS, every room the build compiles is probed. With PAIRS, only
# those includes are probed, each ROOM:HEADER one that must fail to compile
# from ROOM (a pair the rule allows compiles, and the probe says so).
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/rooms.cmake)

get_filename_component(BUILD_DIR "${BUILD_DIR}" ABSOLUTE)
file(READ "${BUILD_DIR}/compile_commands.json" commands)
string(JSON count LENGTH "${commands}")
math(EXPR last "${count} - 1")
# Each room's first compiled file, from the build's own commands.
foreach(index RANGE ${last})
  string(JSON file GET "${commands}" ${index} file)
  if(file MATCHES "/CMakeFiles/retrace_([a-z_]+)\\.dir/Unity/[^/]+$")  # a unity build's file of the room
    set(room ${CMAKE_MATCH_1})
  else()
    file(RELATIVE_PATH path "${RETRACE_SOURCE_ROOT}" "${file}")
    retrace_room_of(room "${path}")
  endif()
  if(room AND NOT DEFINED command_${room})
    string(JSON command_${room} GET "${commands}" ${index} command)
    string(JSON directory_${room} GET "${commands}" ${index} directory)
    set(file_${room} "${file}")
  endif()
endforeach()
if(DEFINED PAIRS)
  set(ROOMS)
  string(REPLACE "," ";" PAIRS "${PAIRS}")
  foreach(pair IN LISTS PAIRS)
    if(NOT pair MATCHES "^([a-z_]+):(.+)$")
      message(FATAL_ERROR "probe: '${pair}' is not ROOM:HEADER")
    endif()
    list(APPEND ROOMS ${CMAKE_MATCH_1})
    list(APPEND pairs_${CMAKE_MATCH_1} "\"${CMAKE_MATCH_2}\"")
  endforeach()
  list(REMOVE_DUPLICATES ROOMS)
elseif(NOT DEFINED ROOMS)
  set(ROOMS)
  foreach(room IN LISTS RETRACE_ROOMS)
    if(DEFINED command_${room})
      list(APPEND ROOMS ${room})
    endif()
  endforeach()
endif()

# Emscripten's em++ is clang with flags of its own, and a slow start: the
# page's probes run that clang with those flags themselves (em++ --cflags).
function(emscripten_clang out compiler)
  execute_process(COMMAND ${compiler} --cflags OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE status)
  get_filename_component(folder "${compiler}" DIRECTORY)
  execute_process(COMMAND ${folder}/em-config LLVM_ROOT OUTPUT_VARIABLE llvm OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0 OR NOT EXISTS "${llvm}/clang++")
    message(FATAL_ERROR "probe: cannot tell which clang ${compiler} runs")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(${out} "${llvm}/clang++" ${flags} PARENT_SCOPE)
endfunction()

# The build's command for the room's file, made to check PROBE's syntax only.
function(probe_command out room probe)
  separate_arguments(words UNIX_COMMAND "${command_${room}}")
  list(POP_FRONT words compiler)
  set(result ${compiler})
  set(emscripten 0)
  if(compiler MATCHES "/em(\\+\\+|cc)$")
    if(NOT DEFINED emscripten_clang)
      emscripten_clang(emscripten_clang ${compiler})
      set(emscripten_clang "${emscripten_clang}" PARENT_SCOPE)
    endif()
    set(result ${emscripten_clang})
    set(emscripten 1)
  endif()
  set(${out}_compiler ${result} PARENT_SCOPE)
  set(skip 0)
  foreach(word IN LISTS words)
    if(skip)
      set(skip 0)
    elseif(word MATCHES "^-(o|c|MT|MF|MQ)$" OR (emscripten AND word STREQUAL "-s"))
      set(skip 1)
    elseif(emscripten AND word MATCHES "^-s[A-Z_]+=")  # a setting of em++'s own, as one word
    elseif(NOT word MATCHES "^-(MD|MMD)$" AND NOT word STREQUAL file_${room})
      list(APPEND result "${word}")
    endif()
  endforeach()
  list(APPEND result "${probe}")
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# The first lines of a compiler's complaint.
function(first_lines out text)
  string(REGEX MATCH "^[^\n]*(\n[^\n]*)?(\n[^\n]*)?" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# A folder of this run's own: the tests probe the rooms side by side.
if(DEFINED PAIRS)
  set(probe_dir "${BUILD_DIR}/probes/named")
else()
  list(JOIN ROOMS "-" probe_set)
  set(probe_dir "${BUILD_DIR}/probes/${probe_set}")
endif()
file(MAKE_DIRECTORY "${probe_dir}")
set(broken)
set(probed 0)
foreach(room IN LISTS ROOMS)
  if(NOT DEFINED command_${room})
    message(FATAL_ERROR "probe: the build in ${BUILD_DIR} compiles no file of room ${room}")
  endif()
  set(probe "${probe_dir}/${room}.cpp")
  probe_command(command ${room} "${probe}")
  set(compiler ${command_compiler})  # with the flags it adds by itself

  # What must compile, and what must not.
  retrace_room_files(${room} sources own)
  if(DEFINED PAIRS)
    list(GET own 0 must_compile)
    set(must_fail ${pairs_${room}})
  else()
    list(GET own 0 must_compile)
    set(must_fail)
    foreach(use IN LISTS RETRACE_ROOM_${room}_USES)
      if(use MATCHES "/")
        list(APPEND must_compile "${use}")
      endif()
    endforeach()
    foreach(other IN LISTS RETRACE_ROOMS)
      if(other STREQUAL room OR other IN_LIST RETRACE_ROOM_${room}_USES)
        continue()
      endif()
      retrace_room_files(${other} sources headers)
      foreach(entry IN LISTS RETRACE_ROOM_${other}_WHERE)  # one header of each folder of the room
        foreach(header IN LISTS headers)
          get_filename_component(folder "${header}" DIRECTORY)
          if((header STREQUAL entry OR folder STREQUAL entry) AND NOT header IN_LIST RETRACE_ROOM_${room}_USES)
            list(APPEND must_fail "\"${header}\"")
            break()
          endif()
        endforeach()
      endforeach()
    endforeach()
    foreach(library IN LISTS RETRACE_LIBRARIES)
      list(GET RETRACE_LIBRARY_${library}_HEADERS 0 header)
      if(NOT library IN_LIST RETRACE_ROOM_${room}_LIBS AND header MATCHES "\\.h$")
        if(NOT DEFINED on_own_path_${library})
          file(WRITE "${probe}" "#include <${header}>\n")
          execute_process(COMMAND ${compiler} -M -x c++ "${probe}" RESULT_VARIABLE found OUTPUT_QUIET ERROR_QUIET)
          if(found EQUAL 0)
            set(on_own_path_${library} 1)
          else()
            set(on_own_path_${library} 0)
          endif()
        endif()
        if(NOT on_own_path_${library})
          list(APPEND must_fail "<${header}>")
        endif()
      endif()
    endforeach()
  endif()

  # (That these are found, with all they include, is what counts: the
  # preprocessor's run tells it at a fraction of a compile's time.)
  foreach(header IN LISTS must_compile)
    file(WRITE "${probe}" "#include \"${header}\"\n")
    execute_process(COMMAND ${command} -M WORKING_DIRECTORY "${directory_${room}}" RESULT_VARIABLE status
                    OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT status EQUAL 0)
      first_lines(output "${output}")
      list(APPEND broken "${room} cannot include \"${header}\", which it may:\n${output}")
    endif()
  endforeach()
  foreach(include IN LISTS must_fail)
    file(WRITE "${probe}" "#include ${include}\n")
    execute_process(COMMAND ${command} -fsyntax-only WORKING_DIRECTORY "${directory_${room}}" RESULT_VARIABLE status
                    OUTPUT_VARIABLE output ERROR_VARIABLE output)
    # Right only if the probe's own line fails for that very header (GCC's
    # words, or clang's): not a header it includes, not anything else.
    string(REGEX REPLACE "^[\"<](.*)[\">]$" "\\1" header "${include}")
    string(FIND "${output}" "${probe}:1:" at_probe)
    string(FIND "${output}" "fatal error: ${header}: No such file" gcc_words)
    string(FIND "${output}" "fatal error: '${header}' file not found" clang_words)
    math(EXPR probed "${probed} + 1")
    if(status EQUAL 0)
      list(APPEND broken "${room} compiles #include ${include}, across the rule")
    elseif(at_probe LESS 0 OR (gcc_words LESS 0 AND clang_words LESS 0))
      first_lines(output "${output}")
      list(APPEND broken "${room} finds #include ${include}, across the rule (it failed only further on):\n${output}")
    endif()
  endforeach()
  file(REMOVE "${probe}")
endforeach()

if(broken)
  list(JOIN broken "\n" broken)
  message(FATAL_ERROR "probe: ${broken}")
endif()
list(JOIN ROOMS " " ROOMS)
message(STATUS "probe: ${probed} includes across the rule from ${ROOMS}: none compiles")
