# Records the build metadata of the version text in a C++ source file.
#
# Run at every build as a script:
#   cmake -DSOURCE_DIR=<tree> -DOUTPUT=<file.cpp> -DGIT_EXECUTABLE=<git or "">
#         -DBUILT_VERSION=<text> -DPROJECT_PATH=<path> -DPROJECT_VERSION=<text>
#         -P BuildInfo.cmake
#
# The revision comes from `git rev-parse HEAD` of the source tree and the
# modified flag from `git status --porcelain` ("true" when it lists anything);
# both stay empty when git is missing or the tree is not a checkout. OUTPUT is
# only rewritten when its content changes, so a build without changes does not
# recompile or relink anything.

set(revision "")
set(modified "")
if(GIT_EXECUTABLE)
  execute_process(
    COMMAND "${GIT_EXECUTABLE}" rev-parse HEAD
    WORKING_DIRECTORY "${SOURCE_DIR}"
    RESULT_VARIABLE rc
    OUTPUT_VARIABLE out
    ERROR_QUIET
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(rc EQUAL 0)
    set(revision "${out}")
  endif()
  execute_process(
    COMMAND "${GIT_EXECUTABLE}" status --porcelain
    WORKING_DIRECTORY "${SOURCE_DIR}"
    RESULT_VARIABLE rc
    OUTPUT_VARIABLE out
    ERROR_QUIET)
  if(rc EQUAL 0)
    if(out STREQUAL "")
      set(modified "false")
    else()
      set(modified "true")
    endif()
  endif()
endif()

# Writes `value` as the body of a C++ string literal into `var`.
function(cxx_string var value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  string(REPLACE "\n" "\\n" value "${value}")
  set(${var} "\"${value}\"" PARENT_SCOPE)
endfunction()

cxx_string(built_version "${BUILT_VERSION}")
cxx_string(project_path "${PROJECT_PATH}")
cxx_string(project_version "${PROJECT_VERSION}")
cxx_string(revision "${revision}")
cxx_string(modified "${modified}")

set(content "// Written by cmake/BuildInfo.cmake at build time. Do not edit.
#include \"internal/version.h\"

namespace internal {

std::string_view BuiltVersion() { return ${built_version}; }

BuildInfo RecordedBuildInfo() {
  return BuildInfo{
      .path = ${project_path},
      .version = ${project_version},
      .vcs_revision = ${revision},
      .vcs_modified = ${modified},
  };
}

}  // namespace internal
")

set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL content)
  file(WRITE "${OUTPUT}" "${content}")
endif()
