# Installing like a desktop program: `cmake --install build [--prefix P]` (DESTDIR honoured)
# puts the programs into bin/ and, under share/, the desktop entry, the MIME types, the icon in
# the hicolor theme, the thumbnailer entry, a manual page per program (made at build time from
# the program's own --help, so the two cannot drift apart) and the package documents.
include(GNUInstallDirs)

set(DRAVIK_MAINTAINER "Dravik developers <dravik@example.org>"
    CACHE STRING "Maintainer named in the Debian package and its changelog")

# Every program that is installed, with the line that names it in its manual page. A program
# whose target this build lacks (the viewer without Qt, the converter until it is written) is
# left out; once a target of that name exists it is installed with its manual page.
set(DRAVIK_INSTALLED_PROGRAMS
  "dravik|viewer for animated 3D models"
  "dravik-info|print what Dravik reads from a model, a scene or a camera animation, as JSON"
  "dravik-render|render a scene or a model off-screen into a PNG file"
  "dravik-thumbnailer|make the thumbnail a file manager shows for a 3D model"
  "dravik-convert|convert a model, its animations or a scene to glTF 2.0")

find_program(DRAVIK_HELP2MAN help2man)
find_program(DRAVIK_GZIP gzip)
if(NOT DRAVIK_HELP2MAN OR NOT DRAVIK_GZIP)
  message(WARNING "help2man or gzip not found: the manual pages are not made "
                  "(scripts/install-deps.sh installs them)")
endif()

set(DRAVIK_MAN_DIR ${CMAKE_BINARY_DIR}/man)
set(DRAVIK_MAN_PAGES)
foreach(entry IN LISTS DRAVIK_INSTALLED_PROGRAMS)
  string(FIND "${entry}" "|" bar)
  string(SUBSTRING "${entry}" 0 ${bar} program)
  math(EXPR after "${bar} + 1")
  string(SUBSTRING "${entry}" ${after} -1 summary)
  if(NOT TARGET ${program})
    continue()
  endif()
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(DRAVIK_HELP2MAN AND DRAVIK_GZIP)
    set(page ${DRAVIK_MAN_DIR}/${program}.1)
    # --help never needs a display, nor a GL context; the offscreen platform keeps Qt quiet
    # should it look for one.
    add_custom_command(OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${DRAVIK_MAN_DIR}
      COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
              ${DRAVIK_HELP2MAN} --no-info --section=1 --name=${summary}
              --version-string=${PROJECT_VERSION} --output=${page} $<TARGET_FILE:${program}>
      COMMAND ${DRAVIK_GZIP} -9nf ${page}
      DEPENDS ${program}
      COMMENT "Manual page of ${program}"
      VERBATIM)
    list(APPEND DRAVIK_MAN_PAGES ${page}.gz)
  endif()
endforeach()
if(DRAVIK_MAN_PAGES)
  add_custom_target(dravik_manual_pages ALL DEPENDS ${DRAVIK_MAN_PAGES})
  install(FILES ${DRAVIK_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# The icon: drawn as SVG for the project, and as the 256-pixel PNG that launchers without SVG
# support take.
set(DRAVIK_DESKTOP_DIR ${CMAKE_SOURCE_DIR}/desktop)
find_program(DRAVIK_RSVG rsvg-convert)
find_program(DRAVIK_IMAGEMAGICK convert)
set(icon_png ${CMAKE_BINARY_DIR}/icons/dravik.png)
if(DRAVIK_RSVG)
  set(icon_command ${DRAVIK_RSVG} -w 256 -h 256 -o ${icon_png} ${DRAVIK_DESKTOP_DIR}/dravik.svg)
elseif(DRAVIK_IMAGEMAGICK)
  set(icon_command ${DRAVIK_IMAGEMAGICK} -background none -density 96
                   ${DRAVIK_DESKTOP_DIR}/dravik.svg -resize 256x256 ${icon_png})
endif()
if(icon_command)
  add_custom_command(OUTPUT ${icon_png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons
    COMMAND ${icon_command}
    DEPENDS ${DRAVIK_DESKTOP_DIR}/dravik.svg
    COMMENT "Icon dravik.png"
    VERBATIM)
  add_custom_target(dravik_icon ALL DEPENDS ${icon_png})
  install(FILES ${icon_png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
else()
  message(WARNING "Neither rsvg-convert nor ImageMagick found: the 256-pixel icon is not made")
endif()
install(FILES ${DRAVIK_DESKTOP_DIR}/dravik.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

install(FILES ${DRAVIK_DESKTOP_DIR}/dravik.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${DRAVIK_DESKTOP_DIR}/dravik-mime.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME dravik.xml)
install(FILES ${DRAVIK_DESKTOP_DIR}/dravik.thumbnailer
        DESTINATION ${CMAKE_INSTALL_DATADIR}/thumbnailers)

# The package documents Debian asks for: who holds the copyright, and what changed.
string(TIMESTAMP DRAVIK_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${DRAVIK_DESKTOP_DIR}/changelog.in ${CMAKE_BINARY_DIR}/doc/changelog @ONLY)
if(DRAVIK_GZIP)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/doc/changelog.gz
    COMMAND ${DRAVIK_GZIP} -9nkf ${CMAKE_BINARY_DIR}/doc/changelog
    DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog
    VERBATIM)
  add_custom_target(dravik_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog.gz)
  install(FILES ${CMAKE_BINARY_DIR}/doc/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/dravik)
endif()
install(FILES ${DRAVIK_DESKTOP_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/dravik)

# Installed straight onto a system (no DESTDIR, as a package build or a staging tree uses), the
# desktop's caches learn the new types, entry and icon at once. Each tool is optional.
install(CODE [[
  if("$ENV{DESTDIR}" STREQUAL "")
    set(share "${CMAKE_INSTALL_PREFIX}/share")
    find_program(update_mime update-mime-database)
    find_program(update_desktop update-desktop-database)
    find_program(update_icons gtk-update-icon-cache)
    if(update_mime)
      execute_process(COMMAND ${update_mime} "${share}/mime")
    endif()
    if(update_desktop)
      execute_process(COMMAND ${update_desktop} -q "${share}/applications")
    endif()
    if(update_icons AND EXISTS "${share}/icons/hicolor/index.theme")
      execute_process(COMMAND ${update_icons} -q -t "${share}/icons/hicolor")
    endif()
  endif()
]])
