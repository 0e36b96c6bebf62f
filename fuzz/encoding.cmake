# Decoders: arbitrary bytes in any encoding, cut into arbitrary reads.
add_executable(decoder_fuzz ${CMAKE_CURRENT_LIST_DIR}/decoder_fuzz.cpp)
target_link_libraries(decoder_fuzz PRIVATE encoding)
target_link_options(decoder_fuzz PRIVATE -fsanitize=fuzzer)
