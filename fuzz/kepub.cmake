# content_fuzz: the content document pipeline over arbitrary bytes. The first
# byte picks the options and the read size; the rest is the document.
#   build/fuzz/fuzz/content_fuzz fuzz/corpus/content
add_executable(content_fuzz ${CMAKE_CURRENT_LIST_DIR}/content_fuzz.cpp)
target_link_libraries(content_fuzz PRIVATE kepub)
target_link_options(content_fuzz PRIVATE -fsanitize=fuzzer)

# convert_fuzz: whole-book conversion of mutated small EPUBs (seeds in
# fuzz/corpus/convert); the first byte picks the options.
add_executable(convert_fuzz ${CMAKE_CURRENT_LIST_DIR}/convert_fuzz.cpp)
target_link_libraries(convert_fuzz PRIVATE kepub)
target_link_options(convert_fuzz PRIVATE -fsanitize=fuzzer)
