target_sources(perstam_tests PRIVATE ${CMAKE_SOURCE_DIR}/preview/preview_test.cc)
target_sources(perstam_tests PRIVATE ${CMAKE_SOURCE_DIR}/preview/scan_test.cc)
target_sources(perstam_tests PRIVATE ${CMAKE_SOURCE_DIR}/preview/scan_progress_test.cc)
target_sources(perstam_tests PRIVATE ${CMAKE_SOURCE_DIR}/preview/json_report_test.cc)
# The JSON report test reaches the JSON library as kprdaty does.
target_include_directories(perstam_tests SYSTEM PRIVATE ${CMAKE_BINARY_DIR}/json-include)
