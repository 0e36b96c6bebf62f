# reader_bench: the quarnet Reader over the HTML and XHTML documents of the
# corpus books (unpacked with unzip in the benchmark's setup).
add_executable(reader_bench ${CMAKE_CURRENT_LIST_DIR}/reader_bench.cpp)
target_link_libraries(reader_bench PRIVATE quarnet benchmark::benchmark)
target_compile_definitions(reader_bench PRIVATE
  TAVOLINE_DEFAULT_CORPUS="${TAVOLINE_DEFAULT_CORPUS}")

# gumbo, an HTML5 parser, is measured over the same documents for comparison
# when it is installed (Debian's libgumbo-dev; used by this benchmark only).
find_library(GUMBO_LIBRARY gumbo)
find_path(GUMBO_INCLUDE_DIR gumbo.h)
if(GUMBO_LIBRARY AND GUMBO_INCLUDE_DIR)
  target_include_directories(reader_bench PRIVATE ${GUMBO_INCLUDE_DIR})
  target_link_libraries(reader_bench PRIVATE ${GUMBO_LIBRARY})
  target_compile_definitions(reader_bench PRIVATE TAVOLINE_HAVE_GUMBO=1)
endif()
