# SPDX-License-Identifier: MIT
include(GNUInstallDirs)

# Debian's packages ship one game binary in /usr/games; a user install keeps it in bin.
set(ZENKARO_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR} CACHE STRING
  "Where the game's binary is installed, relative to the prefix (games for the Debian package)")

# Debian installs manual pages and changelogs compressed, without name and time stamp so
# builds repeat.
find_program(ZENKARO_GZIP gzip REQUIRED)
set(zenkaro_man ${CMAKE_CURRENT_BINARY_DIR}/packaging/zenkaro.6)
set(zenkaro_changelog ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog)
foreach(compressed IN ITEMS ${zenkaro_man} ${zenkaro_changelog})
  cmake_path(GET compressed FILENAME name)
  add_custom_command(OUTPUT ${compressed}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_LIST_DIR}/${name} ${compressed}
    COMMAND ${ZENKARO_GZIP} -9 -n -f ${compressed}
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/${name}
    VERBATIM)
endforeach()
add_custom_target(zenkaro_compressed_docs ALL DEPENDS ${zenkaro_man}.gz ${zenkaro_changelog}.gz)

install(TARGETS zenkaro RUNTIME DESTINATION ${ZENKARO_INSTALL_BINDIR})
# A stripped install also drops the compilers' version notes, as Debian's dh_strip does.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${ZENKARO_INSTALL_BINDIR}/$<TARGET_FILE_NAME:zenkaro>\"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()")
install(FILES ${CMAKE_CURRENT_LIST_DIR}/zenkaro.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/io.github.zenkaro.Zenkaro.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/zenkaro.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${zenkaro_man}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CONTRIBUTING.md ${PROJECT_SOURCE_DIR}/SECURITY.md
  ${CMAKE_CURRENT_LIST_DIR}/copyright ${zenkaro_changelog}.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The README shows its pictures by relative links into docs/.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
  FILES_MATCHING PATTERN "*.png")

set(CPACK_PACKAGE_NAME zenkaro)
set(CPACK_PACKAGE_VENDOR "Zenkaro Online developers")
set(CPACK_PACKAGE_CONTACT "Zenkaro Online developers <zenkaro@example.org>")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Zenkaro Online is noughts and crosses (tic-tac-toe) for two players, each
running their own copy of the program, connected over TCP on a LAN or on one
machine, with a chat beside the board. The texts of the window are Polish.
.
One copy hosts the game on TCP port 30 (or another port given with --port),
the other joins it by host name or address.")
# The linked libraries (Qt, Avahi, libqrencode) are found by dpkg-shlibdeps; the SVG icon
# engine is a plugin Qt loads at run time, so no linked library names it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6, libcap2-bin")
# The post-install step gives the installed binary the capability to bind port 30.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Games on the LAN are found and announced through the Avahi daemon, when it runs; the
# host tells friends its ".local" name, which their resolver finds through libnss-mdns.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation2, avahi-daemon, libnss-mdns")
include(CPack)
