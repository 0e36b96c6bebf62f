# polyglot_fuzz: tag soup through the polyglot writer with the converter's
# options; its output must be well-formed XML and a fixed point of the writer.
#   build/fuzz/fuzz/polyglot_fuzz -max_total_time=60 CORPUS fuzz/corpus/polyglot
add_executable(polyglot_fuzz ${CMAKE_CURRENT_LIST_DIR}/polyglot_fuzz.cpp)
target_link_libraries(polyglot_fuzz PRIVATE quarnet_polyglot)
target_link_options(polyglot_fuzz PRIVATE -fsanitize=fuzzer)
