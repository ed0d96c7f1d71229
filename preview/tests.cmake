target_sources(perstam_tests PRIVATE ${CMAKE_SOURCE_DIR}/preview/preview_test.cc)
target_sources(perstam_tests PRIVATE ${CMAKE_SOURCE_DIR}/preview/scan_test.cc)
target_sources(perstam_tests PRIVATE ${CMAKE_SOURCE_DIR}/preview/scan_progress_test.cc)
