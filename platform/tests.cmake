target_sources(perstam_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform/command_line_test.cc)
if(WIN32)
  target_sources(perstam_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform/platform-win32_test.cc)
endif()
