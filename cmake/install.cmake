# Installing on POSIX systems (`cmake --install`, prefix /usr/local by
# default) and the Debian package (`make package`, prefix /usr):
#
#   bin/velkor-cli
#   bin/velkor                           the desktop program, where Qt 6 was found
#   lib/velkor/lha.so, unzip.so          found from bin/ as ../lib/velkor/
#   share/man/man1/velkor-cli.1.gz       made from docs/cli.md (scripts/manpage)
#   share/man/man1/velkor.1.gz           from docs/desktop.md (with velkor)
#   share/doc/velkor/                    README, LICENSE, docs/*.md, examples/,
#                                        copyright, changelog.gz
#   share/applications/velkor-cli.desktop, velkor.desktop (with velkor)
#   share/metainfo/org.velkor.velkor.metainfo.xml (with velkor)
#   share/mime/packages/velkor.xml
#   share/icons/hicolor/32x32/apps/velkor.png
#
# The library directory is lib/velkor under every prefix (not a
# multiarch one): velkor-cli looks for it beside its own bin/.
install(TARGETS velkor-cli RUNTIME DESTINATION bin)
foreach(name lha unzip)
  if(TARGET velkor_${name})
    install(TARGETS velkor_${name} LIBRARY DESTINATION lib/velkor)
  endif()
endforeach()

# Installs FILE compressed as Debian keeps manual pages and changelogs
# (gzip -9n: no name or time stamp, so the package is reproducible).
function(velkor_install_gzipped file destination)
  get_filename_component(name ${file} NAME)
  set(gz ${CMAKE_BINARY_DIR}/gz/${name}.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/gz
    COMMAND sh -c "gzip -9n < \"$1\" > \"$2\"" sh ${file} ${gz}
    DEPENDS ${file} VERBATIM)
  add_custom_target(gz_${name} ALL DEPENDS ${gz})
  install(FILES ${gz} DESTINATION ${destination})
endfunction()
velkor_install_gzipped(${PROJECT_SOURCE_DIR}/docs/velkor-cli.1 share/man/man1)
velkor_install_gzipped(${PROJECT_SOURCE_DIR}/packaging/linux/changelog share/doc/velkor)
install(FILES packaging/linux/copyright DESTINATION share/doc/velkor)
file(GLOB VELKOR_DOCS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES README.md LICENSE ${VELKOR_DOCS} DESTINATION share/doc/velkor)
install(DIRECTORY examples/ DESTINATION share/doc/velkor/examples)
install(FILES packaging/linux/velkor-cli.desktop DESTINATION share/applications)
install(FILES packaging/linux/velkor.xml DESTINATION share/mime/packages)
install(FILES packaging/linux/velkor.png DESTINATION share/icons/hicolor/32x32/apps)

# The Debian package. Its dependencies are those of the files it holds
# (dpkg-shlibdeps); the file manager's caches of MIME types and desktop
# entries are brought up to date by Debian's own triggers.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velkor)
set(CPACK_PACKAGE_VENDOR "The Velkor authors")
set(VELKOR_MAINTAINER "The Velkor authors <velkor@velkor.invalid>" CACHE STRING
  "The Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT "${VELKOR_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VELKOR_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "interpreter for desktop automation scripts (.vks)")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "velkor-cli runs .vks scripts in a terminal: message boxes, questions,
input and menu dialogs become lines of text, and their answers are read
from a file, standard input or the terminal. The lha and unzip archiver
libraries of the scripts come with it.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Without a Wayland plugin Qt cannot open a window on a Wayland desktop;
# without its translations the open-file dialog speaks English.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, qt6-translations-l10n")
# CPack adds ldconfig calls for any shared object under usr/lib; the
# archiver libraries are loaded by path and never looked up by the
# dynamic linker, so the package is rebuilt without those scripts.
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/deb_no_ldconfig.cmake)
include(CPack)
