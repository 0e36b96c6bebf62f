# The manual page tavoline.1, made at build time by help2man from the built
# program's --help and --version output and the hand-written sections of
# man/tavoline.h2m (description, examples, exit status, files), so that it
# always lists the options the program has. Installed under
# share/man/man1.

option(TAVOLINE_MAN "Make and install the manual page (needs help2man)" ON)
if(NOT TAVOLINE_MAN)
  return()
endif()

find_program(HELP2MAN_EXECUTABLE help2man)
if(NOT HELP2MAN_EXECUTABLE)
  message(FATAL_ERROR "help2man is missing: run scripts/install-deps, "
                      "or configure with -DTAVOLINE_MAN=OFF to build without the manual page")
endif()

set(TAVOLINE_MAN_PAGE ${CMAKE_BINARY_DIR}/man/tavoline.1)
set(wrapper ${CMAKE_BINARY_DIR}/man/bin/tavoline)
file(GENERATE OUTPUT ${wrapper} INPUT ${PROJECT_SOURCE_DIR}/man/help2man-wrapper.in
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                      WORLD_READ WORLD_EXECUTE)

# The footer names the program only: the version text of a development build
# is too long for it, and the page shows it under "Version:".
add_custom_command(OUTPUT ${TAVOLINE_MAN_PAGE}
  COMMAND ${HELP2MAN_EXECUTABLE} --no-info --section=1 --source=tavoline
          --manual "User Commands"
          --include=${PROJECT_SOURCE_DIR}/man/tavoline.h2m
          --output=${TAVOLINE_MAN_PAGE} ${wrapper}
  DEPENDS tavoline ${PROJECT_SOURCE_DIR}/man/tavoline.h2m
          ${PROJECT_SOURCE_DIR}/man/help2man-wrapper.in
  COMMENT "Making the manual page tavoline.1 with help2man"
  VERBATIM)
add_custom_target(man_page ALL DEPENDS ${TAVOLINE_MAN_PAGE})

install(FILES ${TAVOLINE_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
