target_sources(perstam_tests PRIVATE ${CMAKE_SOURCE_DIR}/common/bounded_text_test.cc
                                     ${CMAKE_SOURCE_DIR}/common/sha256_test.cc)
