# reader_fuzz: the quarnet Reader over arbitrary bytes. The first byte picks
# the mode, the options and the read size; the rest is the document.
#   build/fuzz/fuzz/reader_fuzz fuzz/corpus/reader
add_executable(reader_fuzz ${CMAKE_CURRENT_LIST_DIR}/reader_fuzz.cpp)
target_link_libraries(reader_fuzz PRIVATE quarnet)
target_link_options(reader_fuzz PRIVATE -fsanitize=fuzzer)
