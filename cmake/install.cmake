# SPDX-License-Identifier: GPL-2.0-or-later
# What `cmake --install` puts where: the program, its menu entry, icons
# drawn from its own sprites, the AppStream file, the manual page and the
# bash completion. The generated files come from the program itself, from
# the same tables as --help, so they can never disagree with it.
include(GNUInstallDirs)

set(RETRACE_ICON_SIZES 16 32 48 128)
# The date of this version's release, for the AppStream file.
set(RETRACE_RELEASE_DATE "2026-12-22")

set(RETRACE_DATA_OUT ${CMAKE_CURRENT_BINARY_DIR}/data)
file(MAKE_DIRECTORY ${RETRACE_DATA_OUT})

set(RETRACE_GENERATED_DATA)
foreach(size ${RETRACE_ICON_SIZES})
  set(icon ${RETRACE_DATA_OUT}/icons/${size}x${size}/retrace.png)
  add_custom_command(OUTPUT ${icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${RETRACE_DATA_OUT}/icons/${size}x${size}
    COMMAND retrace --render-icon ${size}:${icon}
    DEPENDS retrace
    COMMENT "Drawing the ${size}x${size} icon"
    VERBATIM)
  list(APPEND RETRACE_GENERATED_DATA ${icon})
  install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# A command's output redirected to a file, through CMake itself so that a
# failure leaves no half-written file behind.
add_custom_command(OUTPUT ${RETRACE_DATA_OUT}/retrace.6
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:retrace> -DARGUMENT=--man-page
          -DOUTPUT=${RETRACE_DATA_OUT}/retrace.6 -P ${CMAKE_CURRENT_LIST_DIR}/capture_output.cmake
  DEPENDS retrace ${CMAKE_CURRENT_LIST_DIR}/capture_output.cmake
  COMMENT "Writing the manual page"
  VERBATIM)
add_custom_command(OUTPUT ${RETRACE_DATA_OUT}/retrace.bash-completion
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:retrace> -DARGUMENT=--bash-completion
          -DOUTPUT=${RETRACE_DATA_OUT}/retrace.bash-completion -P ${CMAKE_CURRENT_LIST_DIR}/capture_output.cmake
  DEPENDS retrace ${CMAKE_CURRENT_LIST_DIR}/capture_output.cmake
  COMMENT "Writing the bash completion"
  VERBATIM)
list(APPEND RETRACE_GENERATED_DATA ${RETRACE_DATA_OUT}/retrace.6 ${RETRACE_DATA_OUT}/retrace.bash-completion)
add_custom_target(retrace_data ALL DEPENDS ${RETRACE_GENERATED_DATA})

configure_file(${CMAKE_CURRENT_SOURCE_DIR}/data/retrace.metainfo.xml.in ${RETRACE_DATA_OUT}/retrace.metainfo.xml @ONLY)

install(TARGETS retrace RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/data/retrace.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The licence of the program and of what it is built with, in Debian's
# machine-readable form (the package's copyright file).
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/data/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${RETRACE_DATA_OUT}/retrace.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${RETRACE_DATA_OUT}/retrace.6 DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${RETRACE_DATA_OUT}/retrace.bash-completion DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
  RENAME retrace)
