target_sources(perstam_tests PRIVATE
  ${CMAKE_SOURCE_DIR}/repair/options_test.cc
  ${CMAKE_SOURCE_DIR}/repair/files_test.cc
  ${CMAKE_SOURCE_DIR}/repair/journal_test.cc
  ${CMAKE_SOURCE_DIR}/repair/repair_test.cc)
# The repair's tests reach its library, and the JSON library as it does.
target_link_libraries(perstam_tests PRIVATE perstam_repair)
target_include_directories(perstam_tests SYSTEM PRIVATE
                           ${CMAKE_BINARY_DIR}/json-include)
