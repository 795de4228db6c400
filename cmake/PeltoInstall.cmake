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

install(TARGETS pelto-logdump RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES docs/man/pelto-logdump.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(TARGETS pelto-export RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES docs/man/pelto-export.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

if(TARGET pelto)
  # The window's identity must match the desktop entry (StartupWMClass,
  # the Wayland app id).
  target_compile_definitions(pelto_ui PRIVATE PELTO_APP_ID="${PELTO_APP_ID}")
  install(TARGETS pelto RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES docs/man/pelto.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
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

# The ISH library goes where the system's loader finds it by name. Its
# target may be defined anywhere in the tree, so the rule is added once the
# whole tree has been read.
function(pelto_install_ish_library)
  if(TARGET pelto-ish)
    install(TARGETS pelto-ish LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
    # A plain install into the live system refreshes the loader's cache;
    # the Debian package does it through its ldconfig trigger.
    install(CODE [[
      if("$ENV{DESTDIR}" STREQUAL "" AND EXISTS /sbin/ldconfig)
        execute_process(COMMAND /sbin/ldconfig RESULT_VARIABLE _ignored ERROR_QUIET)
      endif()]])
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL pelto_install_ish_library)

# ---- Debian package: cpack -G DEB in the build directory ----
set(CPACK_PACKAGE_NAME pelto)
set(CPACK_PACKAGE_VENDOR "Pelto")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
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
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
include(CPack)
