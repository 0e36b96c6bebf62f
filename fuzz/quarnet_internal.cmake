# The markup library's shared routines: declarations, doctypes, references,
# escaping and name tables.
add_executable(fuzz_quarnet_internal
  ${PROJECT_SOURCE_DIR}/src/quarnet/internal/fuzz_internal.cpp)
target_link_libraries(fuzz_quarnet_internal PRIVATE quarnet_internal)
target_link_options(fuzz_quarnet_internal PRIVATE -fsanitize=fuzzer)
