# install.cmake - where an installed game keeps its files, and its Debian
# package (make package, or cpack, in the build directory).
#
# The layout is the one Debian uses for games:
#   games/gvx                            the launcher (packaging/gvx.in)
#   lib/games/gvx/gvx                    the game itself
#   share/games/gvx/                     the nine pictures
#   share/applications/gvx.desktop       the menu entry
#   share/icons/hicolor/NxN/apps/gvx.png the icons
#   share/man/man6/gvx.6.gz              the manual page
#   share/doc/gvx/                       the licence, the copyright file and the changelog
# The launcher finds the game and the pictures from its own place, so a tree
# installed under any prefix plays: keep these directories relative.
include(GNUInstallDirs)

set(GVX_INSTALL_GAMESDIR games)
set(GVX_INSTALL_GAMELIBDIR lib/games/gvx)
set(GVX_INSTALL_GAMEDATADIR ${CMAKE_INSTALL_DATAROOTDIR}/games/gvx)
set(GVX_INSTALL_ICONDIR ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor)
set(GVX_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(GVX_PACKAGING_OUT ${CMAKE_BINARY_DIR}/packaging)

# ---- the launcher, told where the game and the pictures lie from it ----
file(RELATIVE_PATH GVX_LAUNCHER_TO_GAME /prefix/${GVX_INSTALL_GAMESDIR}
     /prefix/${GVX_INSTALL_GAMELIBDIR})
file(RELATIVE_PATH GVX_LAUNCHER_TO_DATA /prefix/${GVX_INSTALL_GAMESDIR}
     /prefix/${GVX_INSTALL_GAMEDATADIR})
list(JOIN GVX_PICTURE_NAMES " " GVX_PICTURE_LIST)
configure_file(${GVX_PACKAGING_DIR}/gvx.in ${GVX_PACKAGING_OUT}/gvx @ONLY)

# ---- the icons, drawn from the game's own art ----
set(GVX_ICON_SIZES 16 22 24 32 48 64 128 256)
set(GVX_ICON_OUT ${CMAKE_BINARY_DIR}/icons)
set(GVX_ICONS)
foreach(size ${GVX_ICON_SIZES})
  list(APPEND GVX_ICONS ${GVX_ICON_OUT}/${size}x${size}/gvx.png)
endforeach()
add_custom_command(
  OUTPUT ${GVX_ICONS}
  COMMAND make_pictures --icons ${GVX_ICON_OUT} ${GVX_ICON_SIZES}
  DEPENDS make_pictures
  COMMENT "Drawing the game's icons")

# ---- the manual page and the changelog, compressed as Debian wants them ----
# gzip -n leaves the time and the name out, so a rebuild gives the same bytes.
set(GVX_MANPAGE ${GVX_PACKAGING_OUT}/gvx.6.gz)
set(GVX_CHANGELOG ${GVX_PACKAGING_OUT}/changelog.gz)
add_custom_command(
  OUTPUT ${GVX_MANPAGE}
  COMMAND sh -c "gzip -9n -c \"$0\" > \"$1\"" ${GVX_PACKAGING_DIR}/gvx.6 ${GVX_MANPAGE}
  DEPENDS ${GVX_PACKAGING_DIR}/gvx.6
  VERBATIM)
add_custom_command(
  OUTPUT ${GVX_CHANGELOG}
  COMMAND sh -c "gzip -9n -c \"$0\" > \"$1\"" ${GVX_PACKAGING_DIR}/changelog ${GVX_CHANGELOG}
  DEPENDS ${GVX_PACKAGING_DIR}/changelog
  VERBATIM)
add_custom_target(install_files ALL DEPENDS ${GVX_ICONS} ${GVX_MANPAGE} ${GVX_CHANGELOG})

# ---- install rules ----
install(PROGRAMS ${GVX_PACKAGING_OUT}/gvx DESTINATION ${GVX_INSTALL_GAMESDIR})
install(TARGETS gvx RUNTIME DESTINATION ${GVX_INSTALL_GAMELIBDIR})
# A stripping install (CPack's) takes the compiler's notes out as well, as
# Debian's own dh_strip does: plain strip leaves them in.
install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${GVX_INSTALL_GAMELIBDIR}/gvx\"
    COMMAND_ERROR_IS_FATAL ANY)
endif()")
install(FILES ${GVX_PICTURES} DESTINATION ${GVX_INSTALL_GAMEDATADIR})
install(FILES ${GVX_PACKAGING_DIR}/gvx.desktop
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
foreach(size ${GVX_ICON_SIZES})
  install(FILES ${GVX_ICON_OUT}/${size}x${size}/gvx.png
          DESTINATION ${GVX_INSTALL_ICONDIR}/${size}x${size}/apps)
endforeach()
install(FILES ${GVX_MANPAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE ${GVX_PACKAGING_DIR}/copyright ${GVX_CHANGELOG}
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# ---- the Debian package ----
execute_process(COMMAND dpkg --print-architecture
                OUTPUT_VARIABLE GVX_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE
                ERROR_QUIET)
if(NOT GVX_DEB_ARCH)
  set(GVX_DEB_ARCH amd64)
endif()
set(GVX_DEB_FILE ${CMAKE_BINARY_DIR}/gvx_${PROJECT_VERSION}_${GVX_DEB_ARCH}.deb)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME gvx)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "GVX developers")
# Debian wants an address beside the name; example.org stands in until the
# project has a list of its own (cmake -DGVX_MAINTAINER=... changes it).
set(GVX_MAINTAINER "GVX developers <gvx-developers@example.org>"
    CACHE STRING "Maintainer of the Debian package")
set(CPACK_PACKAGE_CONTACT ${GVX_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "guard a train through two thousand years of monsters")
set(CPACK_PACKAGE_DESCRIPTION
"GVX : Gravolux is a small single-player 2-D action game. You are a little
piece of ASCII art guarding humankind's train as it crawls along a random
railroad from year 0 to year 2006. Monsters walk in from all sides, bombs lie
along the track, and three weapons - the Eradicator Beam, a standard gun and
the ASCII Garbagethrower - keep the humans' 100 fate points above zero.

It plays with the keyboard and the mouse in a window as large as the desktop
allows, its 800 x 600 picture enlarged by a whole number (1600 x 1200 on a
2560x1440 screen), as its menu entry starts it; or full screen, from the
entry's full-screen action, in a borderless window the player can leave with
alt-tab. It holds the pointer in its window while playing, pauses when its
window loses the focus, and keeps its log in the player's own directory.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${GVX_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${GVX_DEB_ARCH})
# The dependencies come from the executable's own libraries (dpkg-shlibdeps):
# the Allegro 4 runtime, not its development package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME gvx_${PROJECT_VERSION}_${GVX_DEB_ARCH}.deb)
# The package's time stamps (packaging/source-date.cmake).
set(CPACK_GVX_SOURCE_DIR ${CMAKE_SOURCE_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${GVX_PACKAGING_DIR}/source-date.cmake)
include(CPack)
