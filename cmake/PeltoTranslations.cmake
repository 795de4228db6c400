# The program's own texts are written in Japanese and go through Qt's
# translation system; translations/pelto_<lang>.ts hold the other languages.
# lrelease (Debian's qt6-l10n-tools) makes each a .qm that the window
# library embeds under ":/i18n/"; the target pelto_lupdate brings the .ts
# files up to date with the sources.
set(PELTO_TS_FILES ${CMAKE_SOURCE_DIR}/translations/pelto_en.ts)
# lupdate over the window layers, whose texts are translated (run in the
# source folder); the .ts files follow.
set(PELTO_LUPDATE_ARGS -silent -I src -locations none -source-language ja -no-obsolete
  src/app src/platform src/mainwin src/dialogs src/ish)

set(pelto_qt_bins "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}" /usr/lib/qt6/bin)
find_program(PELTO_LRELEASE NAMES lrelease lrelease-qt6 HINTS ${pelto_qt_bins})
find_program(PELTO_LUPDATE NAMES lupdate lupdate-qt6 HINTS ${pelto_qt_bins})
if(NOT PELTO_LRELEASE OR NOT PELTO_LUPDATE)
  message(FATAL_ERROR "lrelease and lupdate are missing (Debian package qt6-l10n-tools)")
endif()

set(pelto_qm_files)
foreach(ts ${PELTO_TS_FILES})
  get_filename_component(name ${ts} NAME_WE)
  set(qm ${CMAKE_BINARY_DIR}/i18n/${name}.qm)
  add_custom_command(OUTPUT ${qm}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/i18n
    COMMAND ${PELTO_LRELEASE} -silent ${ts} -qm ${qm}
    DEPENDS ${ts} VERBATIM)
  list(APPEND pelto_qm_files ${qm})
endforeach()
qt_add_resources(pelto_ui pelto_translations PREFIX /i18n BASE ${CMAKE_BINARY_DIR}/i18n
  FILES ${pelto_qm_files})

# Not part of the build: run "cmake --build build --target pelto_lupdate"
# after changing texts, then translate what it marks unfinished.
add_custom_target(pelto_lupdate
  COMMAND ${PELTO_LUPDATE} ${PELTO_LUPDATE_ARGS} -ts ${PELTO_TS_FILES}
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} VERBATIM)
