target_sources(perstam_tests PRIVATE
  ${CMAKE_SOURCE_DIR}/tool/name_rules_test.cc
  ${CMAKE_SOURCE_DIR}/tool/report_test.cc
  ${CMAKE_SOURCE_DIR}/tool/restamp_loop_test.cc
  ${CMAKE_SOURCE_DIR}/tool/run_restamp_test.cc)
