target_sources(perstam_tests PRIVATE ${CMAKE_SOURCE_DIR}/office/tally_test.cc)
target_sources(perstam_tests PRIVATE ${CMAKE_SOURCE_DIR}/office/walk_test.cc)
target_sources(perstam_tests PRIVATE ${CMAKE_SOURCE_DIR}/office/name_pattern_test.cc)
target_sources(perstam_tests PRIVATE ${CMAKE_SOURCE_DIR}/office/survey_test.cc)
