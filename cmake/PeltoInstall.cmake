# Install layout (GNUInstallDirs), the desktop integration files and the
# Debian package. Included from the top-level CMakeLists.txt after the
# targets are defined.
include(GNUInstallDirs)

set(PELTO_APP_ID "io.github.pelto.pelto" CACHE STRING
  "Reverse-DNS id of the application (desktop entry, AppStream, Wayland app id)")
set(PELTO_HOMEPAGE "https://github.com/pelto/pelto" CACHE STRING "The project's home page")
set(PELTO_SCREENSHOT_URL "https://raw.githubusercontent.com/pelto/pelto/HEAD/docs/screenshot.png"
  CACHE STRING "Where the README's screenshot (docs/screenshot.png) is published")
set(PELTO_MAINTAINER "Pelto developers <pelto@users.noreply.github.com>" CACHE STRING
  "Maintainer field of the Debian package")
set(PELTO_DESKTOP_ENTRY "${PELTO_APP_ID}.desktop")

# The settings location rule (src/settings/settings_location.h) tells an
# installed program by the configured program directory and by the desktop
# entry in the data directory beside it.
file(RELATIVE_PATH PELTO_BINDIR_TO_DATADIR ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_DATADIR})
target_compile_definitions(pelto_core PRIVATE
  PELTO_INSTALL_BINDIR="${CMAKE_INSTALL_FULL_BINDIR}"
  PELTO_BINDIR_TO_DATADIR="${PELTO_BINDIR_TO_DATADIR}"
  PELTO_DESKTOP_ENTRY="${PELTO_DESKTOP_ENTRY}")

# The ISH library is a plug-in that only the ISH tool loads: it goes into
# the program's private folder (<libdir>/pelto/), not the system's library
# path. The tool finds it there by the folder's place relative to the
# executable (src/ish/ish_library.h), so any prefix and DESTDIR work.
# GNUInstallDirs names the multiarch folder for the prefix /usr only; the
# plug-in goes into it whatever the prefix, so that every package built
# from any build directory has it there.
if(CMAKE_INSTALL_LIBDIR STREQUAL "lib" AND CMAKE_LIBRARY_ARCHITECTURE)
  set(PELTO_PLUGINDIR lib/${CMAKE_LIBRARY_ARCHITECTURE}/pelto)
else()
  set(PELTO_PLUGINDIR ${CMAKE_INSTALL_LIBDIR}/pelto)
endif()
file(RELATIVE_PATH PELTO_BINDIR_TO_PLUGINDIR ${CMAKE_INSTALL_FULL_BINDIR}
  ${CMAKE_INSTALL_PREFIX}/${PELTO_PLUGINDIR})

# Manual pages are installed compressed (gzip -9n: no name, no time stamp).
find_program(PELTO_GZIP gzip REQUIRED)
function(pelto_install_man page)
  set(section 1)
  if(ARGC GREATER 1)
    set(section ${ARGV1})
  endif()
  set(out ${CMAKE_BINARY_DIR}/man/${page}.${section}.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${PELTO_GZIP} -9n -c ${CMAKE_SOURCE_DIR}/docs/man/${page}.${section} > ${out}
    DEPENDS ${CMAKE_SOURCE_DIR}/docs/man/${page}.${section} VERBATIM)
  add_custom_target(man_${page} ALL DEPENDS ${out})
  install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()

install(TARGETS pelto-logdump RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
pelto_install_man(pelto-logdump)
install(TARGETS pelto-export RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
pelto_install_man(pelto-export)
install(TARGETS pelto-library RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
pelto_install_man(pelto-library)
install(TARGETS pelto-connect RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
pelto_install_man(pelto-connect)
# The auto-pilot's script language.
pelto_install_man(pelto-autopilot 5)

# The copyright file (machine-readable) and the changelog (compressed) of
# the Debian package.
set(PELTO_CHANGELOG_GZ ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${PELTO_CHANGELOG_GZ}
  COMMAND ${PELTO_GZIP} -9n -c ${CMAKE_SOURCE_DIR}/resources/debian/changelog > ${PELTO_CHANGELOG_GZ}
  DEPENDS ${CMAKE_SOURCE_DIR}/resources/debian/changelog VERBATIM)
add_custom_target(pelto_changelog ALL DEPENDS ${PELTO_CHANGELOG_GZ})
install(FILES resources/debian/copyright ${PELTO_CHANGELOG_GZ} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/pelto)

if(TARGET pelto)
  # The window's identity must match the desktop entry (StartupWMClass,
  # the Wayland app id).
  target_compile_definitions(pelto_ui PRIVATE PELTO_APP_ID="${PELTO_APP_ID}"
    PELTO_BINDIR_TO_PLUGINDIR="${PELTO_BINDIR_TO_PLUGINDIR}")
  install(TARGETS pelto RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  pelto_install_man(pelto)
  install(FILES resources/pelto.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
    RENAME ${PELTO_DESKTOP_ENTRY})
  configure_file(resources/pelto.metainfo.xml.in ${CMAKE_BINARY_DIR}/${PELTO_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/${PELTO_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES resources/pelto.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  # The PNG icons are rendered from resources/pelto.svg.
  foreach(size 48 128 256)
    install(FILES resources/icons/pelto-${size}.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME pelto.png)
  endforeach()
endif()

# The ISH library's target may be defined anywhere in the tree, so its rule
# is added once the whole tree has been read. A plug-in is not executable.
function(pelto_install_ish_library)
  if(TARGET pelto-ish)
    install(TARGETS pelto-ish LIBRARY DESTINATION ${PELTO_PLUGINDIR}
      PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL pelto_install_ish_library)

# ---- Debian package: cpack -G DEB in the build directory ----
set(CPACK_PACKAGE_NAME pelto)
set(CPACK_PACKAGE_VENDOR "Pelto")
# The program's version text, as --version shows it (a native package).
set(CPACK_PACKAGE_VERSION ${PELTO_VERSION_TEXT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "offline reader and writer for a text BBS")
set(CPACK_PACKAGE_DESCRIPTION "Pelto indexes the log file of a BBS connection into boards and messages,
shows them beside a thread tree and queues what is written offline in a
per-network UP file for the next connection. All text is Shift-JIS (CP932).")
set(CPACK_PACKAGE_CONTACT "${PELTO_MAINTAINER}")
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PELTO_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Appended to by the libraries the programs link.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
include(CPack)
