target_sources(perstam_tests PRIVATE ${CMAKE_SOURCE_DIR}/words/json_report_test.cc
               ${CMAKE_SOURCE_DIR}/words/words_test.cc)
target_link_libraries(perstam_tests PRIVATE perstam_words)
