# Completes the staged files of the Debian package before cpack packs them
# (CPACK_PRE_BUILD_SCRIPTS): the manual page compressed as Debian's policy
# asks, the copyright file (the program's notice and the terms of the data
# its tables are generated from) and a changelog of one entry for this
# version, in /usr/share/doc/tavoline.

if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
if(NOT EXISTS "${root}/bin/tavoline")
  message(FATAL_ERROR "No tavoline staged under ${root}")
endif()

# gzip -n leaves the name and time out of the header, so the same page gives
# the same bytes.
function(gzip_file path)
  execute_process(COMMAND gzip -9nf "${path}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip ${path} failed: ${rc}")
  endif()
endfunction()

file(GLOB pages "${root}/share/man/man*/*.[1-9]")
foreach(page IN LISTS pages)
  gzip_file("${page}")
endforeach()

set(doc "${root}/share/doc/${CPACK_PACKAGE_NAME}")
file(MAKE_DIRECTORY "${doc}")

set(copyright "")
foreach(part IN LISTS CPACK_TAVOLINE_COPYRIGHT_FILES)
  file(READ "${part}" text)
  if(copyright)
    string(APPEND copyright "\n")
  endif()
  string(APPEND copyright "${text}")
endforeach()
file(WRITE "${doc}/copyright" "${copyright}")

# The date is that of the build, or SOURCE_DATE_EPOCH when it is set.
string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE "${doc}/changelog"
"${CPACK_PACKAGE_NAME} (${CPACK_DEBIAN_PACKAGE_VERSION}) unstable; urgency=medium

  * Package of tavoline ${CPACK_TAVOLINE_VERSION_TEXT}.

 -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${date}
")
gzip_file("${doc}/changelog")
