# SPDX-License-Identifier: GPL-2.0-or-later
# `cpack -G DEB` from the build folder: a Debian package of what
# cmake/install.cmake installs, under /usr. Its dependencies come from the
# libraries the program links (dpkg-shlibdeps): SDL2, AdPlug, libpng,
# libsndfile and the C++ runtime, as the runtime packages of the system it
# is built on.
set(CPACK_PACKAGE_NAME retrace)
set(CPACK_PACKAGE_VENDOR "retrace")
set(CPACK_PACKAGE_CONTACT "retrace developers <retrace@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "fixed shooter for a 320x200 VGA screen with OPL2 FM sound")
set(CPACK_PACKAGE_DESCRIPTION
  "A formation of 55 aliens marches sideways one alien per tick, steps down at
the edges and drops bombs; four shields stand between it and the player's
cannon, and a mystery ship crosses the top now and then. A faithful port of a
small DOS arcade game, tick for tick at 70.086 Hz, in an SDL2 window with its
sound on an emulated OPL2 chip, played with the keyboard or a gamepad.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_SOURCE_GENERATOR "")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
# The menu and the icon caches are refreshed by dpkg's own triggers.

include(CPack)
