# SPDX-License-Identifier: GPL-2.0-or-later
# One library per room of src/, and the rule of who may include whom made
# part of the build: a room's headers are reachable only through its own
# include folder, which a target sees only when it links the room. An
# include across a forbidden boundary then fails to compile.
#
# Each room's folder holds links to the room's headers under their usual
# names ("machine/machine.hpp"), so the code includes them as it always
# did; a sub-folder that is a room of its own (machine/opl) is not in its
# parent's folder. scripts/check-layers.sh checks the same rule on the
# sources themselves.

set(RETRACE_ROOMS_DIR ${CMAKE_BINARY_DIR}/rooms)

# retrace_expose(TARGET DIR...): the headers of src/DIR (not of its
# sub-folders) become TARGET's public headers.
function(retrace_expose target)
  set(root ${RETRACE_ROOMS_DIR}/${target})
  file(REMOVE_RECURSE ${root})
  foreach(dir ${ARGN})
    file(GLOB headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${dir}/*.hpp)
    file(MAKE_DIRECTORY ${root}/${dir})
    foreach(header ${headers})
      get_filename_component(name ${header} NAME)
      file(CREATE_LINK ${header} ${root}/${dir}/${name} SYMBOLIC)
    endforeach()
  endforeach()
  target_include_directories(${target} PUBLIC ${root})
endfunction()

# retrace_expose_file(TARGET FILE): one header (src/FILE) as TARGET's.
function(retrace_expose_file target file)
  set(root ${RETRACE_ROOMS_DIR}/${target})
  get_filename_component(dir ${root}/${file} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${file} ${root}/${file} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${root})
endfunction()

# retrace_room(TARGET DIRS dir... [LINKS target...] [EXCEPT file...]): a
# static library of the sources of src/DIR... (but the EXCEPT ones, built
# elsewhere), exposing their headers, linking what it may use.
function(retrace_room target)
  cmake_parse_arguments(ROOM "" "" "DIRS;LINKS;EXCEPT" ${ARGN})
  set(sources)
  foreach(dir ${ROOM_DIRS})
    file(GLOB found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  foreach(except ${ROOM_EXCEPT})
    list(REMOVE_ITEM sources ${PROJECT_SOURCE_DIR}/src/${except})
  endforeach()
  if(sources)
    add_library(${target} STATIC ${sources})
    target_link_libraries(${target} PUBLIC ${ROOM_LINKS})
  else()
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${ROOM_LINKS})
  endif()
  retrace_expose(${target} ${ROOM_DIRS})
endfunction()
