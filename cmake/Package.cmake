# What an installed Corvane carries beside the program, and the Debian package made of it all
# (`cpack -G DEB` in a build folder, or scripts/package.sh): the man page, the shell completions,
# the AppStream metadata, the changelog and the copyright notice.

# The changelog is where a release is written down; the build's version must be its newest.
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md newest REGEX "^## \\[[0-9.]+\\]" LIMIT_COUNT 1)
string(REGEX REPLACE "^## \\[([0-9.]+)\\].*" "\\1" newest "${newest}")
if(NOT newest STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "CHANGELOG.md's newest release is ${newest}, the project's version "
                      "${PROJECT_VERSION}: write the release into CHANGELOG.md")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md)

set(CorvaneMaintainer "The Corvane developers <developers@corvane.org>" CACHE STRING
    "Maintainer of the Debian package and author of its changelog")
set(ScreenshotBaseUrl "${HomePageUrl}screenshots/" CACHE STRING
    "Where the AppStream metadata finds the screenshots of docs/ (the folder's address, with /)")

set(package_dir ${PROJECT_BINARY_DIR}/package)
file(MAKE_DIRECTORY ${package_dir})
find_program(PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
find_program(GZIP_PROGRAM gzip REQUIRED)
find_program(SCDOC_PROGRAM scdoc REQUIRED)

# The metainfo file, its releases taken from the changelog.
configure_file(${PROJECT_SOURCE_DIR}/resources/org.corvane.Corvane.metainfo.xml.in
               ${package_dir}/metainfo.xml.in @ONLY)
execute_process(COMMAND ${PYTHON3} ${PROJECT_SOURCE_DIR}/scripts/changelog.py metainfo
                        ${package_dir}/metainfo.xml.in ${PROJECT_SOURCE_DIR}/CHANGELOG.md
                        ${package_dir}/org.corvane.Corvane.metainfo.xml
                COMMAND_ERROR_IS_FATAL ANY)
# The changelog in Debian's form, compressed as the policy asks (no name, no time stamp).
execute_process(COMMAND ${PYTHON3} ${PROJECT_SOURCE_DIR}/scripts/changelog.py debian
                        ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${package_dir}/changelog
                        "${CorvaneMaintainer}"
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${GZIP_PROGRAM} -9nf ${package_dir}/changelog COMMAND_ERROR_IS_FATAL ANY)

# The man page from its source, at build time.
add_custom_command(
  OUTPUT ${package_dir}/corvane.1 ${package_dir}/corvane.1.gz
  COMMAND sh -c "${SCDOC_PROGRAM} <\"$0\" >corvane.1 && ${GZIP_PROGRAM} -9n <corvane.1 >corvane.1.gz"
          ${PROJECT_SOURCE_DIR}/docs/corvane.1.scd
  DEPENDS ${PROJECT_SOURCE_DIR}/docs/corvane.1.scd
  WORKING_DIRECTORY ${package_dir}
  VERBATIM)
add_custom_target(corvane_manpage ALL DEPENDS ${package_dir}/corvane.1.gz)

install(FILES ${package_dir}/corvane.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES resources/completion/corvane.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME corvane)
install(FILES resources/completion/_corvane DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES ${package_dir}/org.corvane.Corvane.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${package_dir}/changelog.gz resources/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/corvane)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Corvane developers")
set(CPACK_PACKAGE_CONTACT "${CorvaneMaintainer}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "editor for RSS 1.0 feeds written by hand")
set(CPACK_PACKAGE_DESCRIPTION
    "Corvane keeps any number of feed projects with their items, writes them\n"
    "as RSS 1.0 (RDF Site Summary) in UTF-8 or EUC-JP, checks and previews the\n"
    "feed, uploads it by FTP, FTPS or SFTP, and imports the items of an\n"
    "existing feed. Its window speaks Japanese, its command line serves\n"
    "scripts and cron. Passwords are kept in the desktop's keyring where the\n"
    "session offers one.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${HomePageUrl}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded by Qt at run time, so no library dependency names them: the SVG icons.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6")
# Qt's own dialogs in Japanese, a font for Japanese text, and a keyring for the passwords.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "qt6-translations-l10n, fonts-noto-cjk | fonts-ipafont-gothic | fonts-vlgothic, gnome-keyring | kwalletmanager")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# The desktop entry names the program by the prefix it is installed under, so the package's
# files are put in place with DESTDIR under the real prefix.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
