add_executable(zip_bench ${CMAKE_CURRENT_LIST_DIR}/zip_bench.cpp)
target_include_directories(zip_bench PRIVATE ${LIBDEFLATE_INCLUDE_DIR})
target_link_libraries(zip_bench PRIVATE zip ZLIB::ZLIB ${LIBDEFLATE_LIBRARY} benchmark::benchmark)
target_compile_definitions(zip_bench PRIVATE
  TAVOLINE_DEFAULT_CORPUS="${PROJECT_SOURCE_DIR}/../shared/corpus/books")
