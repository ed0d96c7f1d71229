target_sources(perstam_tests PRIVATE ${CMAKE_SOURCE_DIR}/preview/preview_test.cc)
