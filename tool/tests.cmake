target_sources(perstam_tests PRIVATE
  ${CMAKE_SOURCE_DIR}/tool/period_from_name_test.cc
  ${CMAKE_SOURCE_DIR}/tool/report_test.cc
  ${CMAKE_SOURCE_DIR}/tool/restamp_loop_test.cc
  ${CMAKE_SOURCE_DIR}/tool/run_restamp_test.cc)
