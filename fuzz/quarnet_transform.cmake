# transform_fuzz: the quarnet Transformer over arbitrary XML with edits the
# input picks. Byte 0 picks the read size and limits, byte 1 the length of
# the edit program that follows; the rest is the document.
#   build/fuzz/fuzz/transform_fuzz fuzz/corpus/transform
add_executable(transform_fuzz ${CMAKE_CURRENT_LIST_DIR}/transform_fuzz.cpp)
target_link_libraries(transform_fuzz PRIVATE quarnet)
target_link_options(transform_fuzz PRIVATE -fsanitize=fuzzer)
