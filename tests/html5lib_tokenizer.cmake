# Runs quarnet-tokens over the html5lib tokenizer tests (skipped, exit 77,
# when the test data is absent).
set(TAVOLINE_HTML5LIB_TESTS "${PROJECT_SOURCE_DIR}/../shared/html5lib-tests" CACHE PATH
    "Directory of the html5lib-tests checkout (its tokenizer/ holds the .test files)")
find_package(Python3 COMPONENTS Interpreter)

if(TAVOLINE_TESTS AND Python3_FOUND)
  add_test(NAME html5lib_tokenizer
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/html5lib_tokenizer_test.py
            --tool $<TARGET_FILE:quarnet-tokens> --tests ${TAVOLINE_HTML5LIB_TESTS})
  set_tests_properties(html5lib_tokenizer PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
endif()
