# zip_reader_fuzz: the ZIP reader over arbitrary bytes (seeds in
# fuzz/corpus/zip): it errors, or its entries read back with their sizes
# and CRCs.
add_executable(zip_reader_fuzz ${CMAKE_CURRENT_LIST_DIR}/zip_reader_fuzz.cpp)
target_link_libraries(zip_reader_fuzz PRIVATE zip ZLIB::ZLIB)
target_link_options(zip_reader_fuzz PRIVATE -fsanitize=fuzzer)
