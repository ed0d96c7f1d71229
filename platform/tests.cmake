if(NOT WIN32)
  target_sources(perstam_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform/os_error_test.cc)
endif()
