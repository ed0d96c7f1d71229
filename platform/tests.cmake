target_sources(perstam_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform/command_line_test.cc)
target_sources(perstam_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform/shown_name_test.cc
                                     ${CMAKE_SOURCE_DIR}/platform/path_within_test.cc
                                     ${CMAKE_SOURCE_DIR}/platform/wtf8_test.cc)
if(WIN32)
  target_sources(perstam_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform/platform-win32_test.cc)
else()
  target_sources(perstam_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform/platform-posix_test.cc)
endif()
target_sources(perstam_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform/run_program_test.cc
                                     ${CMAKE_SOURCE_DIR}/platform/program_run_test.cc)
