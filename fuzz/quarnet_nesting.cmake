# reader_nesting_fuzz: the nesting of the quarnet Reader's token stream, and
# its independence of the source's read sizes. The first bytes pick the mode,
# the limits and the read sizes; the rest is the document.
#   build/fuzz/fuzz/reader_nesting_fuzz -max_total_time=60 CORPUS fuzz/corpus/reader
# QUARNET_FUZZ_NESTING=0 leaves out the nesting checks.
add_executable(reader_nesting_fuzz ${CMAKE_CURRENT_LIST_DIR}/reader_nesting_fuzz.cpp)
target_link_libraries(reader_nesting_fuzz PRIVATE quarnet)
target_link_options(reader_nesting_fuzz PRIVATE -fsanitize=fuzzer)
