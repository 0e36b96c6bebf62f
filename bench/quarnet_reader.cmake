# reader_bench: the quarnet Reader over the HTML and XHTML documents of the
# corpus books (unpacked with unzip in the benchmark's setup).
add_executable(reader_bench ${CMAKE_CURRENT_LIST_DIR}/reader_bench.cpp)
target_link_libraries(reader_bench PRIVATE quarnet bench_gumbo benchmark::benchmark)
target_compile_definitions(reader_bench PRIVATE
  TAVOLINE_DEFAULT_CORPUS="${TAVOLINE_DEFAULT_CORPUS}")

