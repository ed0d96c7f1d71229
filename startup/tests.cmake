target_sources(perstam_tests PRIVATE
  ${CMAKE_SOURCE_DIR}/startup/dates_test.cc
  ${CMAKE_SOURCE_DIR}/startup/directories_test.cc
  ${CMAKE_SOURCE_DIR}/startup/display_test.cc
  ${CMAKE_SOURCE_DIR}/startup/startup_test.cc)
