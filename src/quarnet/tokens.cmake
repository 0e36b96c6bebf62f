# Token views, attributes, token buffers, matchers and the small writers of
# the markup library; their tests; the quarnet-tokens tool and the check of
# the reader against the html5lib tokenizer tests.
# Included from src/quarnet/CMakeLists.txt after the quarnet library is
# defined.
target_sources(quarnet PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/append.cpp
  ${CMAKE_CURRENT_LIST_DIR}/attr.cpp
  ${CMAKE_CURRENT_LIST_DIR}/matcher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tokenbuffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tokview.cpp
  ${CMAKE_CURRENT_LIST_DIR}/util.cpp
)

tav_test(quarnet_tokens_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/append_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/attr_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/matcher_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tokenbuffer_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tokview_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/util_test.cpp
  LIBS quarnet)

add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/tools ${CMAKE_CURRENT_BINARY_DIR}/tools)
include(${PROJECT_SOURCE_DIR}/tests/html5lib_tokenizer.cmake)
