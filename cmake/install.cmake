# Installing on POSIX systems (`cmake --install`, prefix /usr/local by
# default) and the Debian package (`make package`, prefix /usr):
#
#   bin/velkor-cli
#   bin/velkor                           the desktop program, where Qt 6 was found
#   lib/velkor/lha.so, unzip.so          found from bin/ as ../lib/velkor/
#   share/man/man1/velkor-cli.1          made from docs/cli.md (scripts/manpage)
#   share/doc/velkor/                    README, LICENSE, docs/*.md, examples/
#   share/applications/velkor-cli.desktop, velkor.desktop (with velkor)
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
install(FILES docs/velkor-cli.1 DESTINATION share/man/man1)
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
set(CPACK_PACKAGE_CONTACT "The Velkor authors")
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
include(CPack)
