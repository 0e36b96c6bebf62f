# The Debian package of tavoline: `cpack -G DEB` in a build directory makes
# tavoline_VERSION_ARCH.deb of what `cmake --install` installs, under /usr.
# The release build of scripts/build-release is the one meant to ship.
#
# VERSION is the program's own version text (`tavoline --version` of the
# build) as a Debian version, by DebianPackageConfig.cmake.in. The
# dependencies are those of the stripped executable's shared libraries
# (dpkg-shlibdeps). Before the package is made, DebianPackageStage.cmake
# compresses the manual page and adds the copyright file and a changelog,
# which Debian's policy asks of every package.

set(TAVOLINE_DEB_MAINTAINER "tavoline maintainers <maintainers@tavoline.invalid>" CACHE STRING
    "Maintainer field of the Debian package: name and mail address")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavoline)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert EPUB e-books into KEPUB books for Kobo e-readers")
set(CPACK_PACKAGE_DESCRIPTION [[
tavoline converts EPUB e-books into KEPUB books, the EPUB variant that Kobo
e-readers render with their own engine. It converts single books or whole
directories of books, keeping their directory structure, and leaves its
inputs unchanged. While converting it can add style sheet rules, force
hyphenation on or off and find and replace text.]])
set(CPACK_PACKAGE_HOMEPAGE_URL "https://github.com/tavoline/tavoline")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TAVOLINE_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

# Read by cpack when it runs (the version needs the built program), with the
# program's path filled in here.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/DebianPackageConfig.cmake)
file(GENERATE OUTPUT ${CPACK_PROJECT_CONFIG_FILE}
     INPUT ${CMAKE_CURRENT_LIST_DIR}/DebianPackageConfig.cmake.in)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebianPackageStage.cmake)
# The parts of the copyright file, in order.
set(CPACK_TAVOLINE_COPYRIGHT_FILES
    ${CMAKE_CURRENT_LIST_DIR}/debian-copyright
    ${PROJECT_SOURCE_DIR}/data/unicode/LICENSE
    ${PROJECT_SOURCE_DIR}/data/whatwg-encoding/LICENSE)

include(CPack)
