# The converter over the corpus books, loaded into memory by book_corpus:
# pipeline_bench times the markup pipeline of content documents (against
# gumbo's parse when it is installed), convert_bench whole-book conversion
# (against a plain inflate-and-deflate rewrite of the same archives).
add_library(bench_corpus STATIC ${CMAKE_CURRENT_LIST_DIR}/book_corpus.cpp)
target_link_libraries(bench_corpus PUBLIC kepub zip base)
target_compile_definitions(bench_corpus PRIVATE
  TAVOLINE_DEFAULT_CORPUS="${TAVOLINE_DEFAULT_CORPUS}")

add_executable(pipeline_bench ${CMAKE_CURRENT_LIST_DIR}/pipeline_bench.cpp)
target_link_libraries(pipeline_bench PRIVATE bench_corpus kepub bench_gumbo benchmark::benchmark)
tav_lto(pipeline_bench)

add_executable(convert_bench ${CMAKE_CURRENT_LIST_DIR}/convert_bench.cpp)
target_link_libraries(convert_bench PRIVATE bench_corpus kepub zip benchmark::benchmark)
tav_lto(convert_bench)
