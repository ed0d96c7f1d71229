target_sources(perstam_tests PRIVATE
  ${CMAKE_SOURCE_DIR}/repair/options_test.cc
  ${CMAKE_SOURCE_DIR}/repair/files_test.cc
  ${CMAKE_SOURCE_DIR}/repair/journal_test.cc
  ${CMAKE_SOURCE_DIR}/repair/repair_test.cc
  ${CMAKE_SOURCE_DIR}/repair/backup_place_test.cc
  ${CMAKE_SOURCE_DIR}/repair/races_test.cc
  ${CMAKE_SOURCE_DIR}/repair/copy_folders_test.cc
  ${CMAKE_SOURCE_DIR}/repair/recovery_test.cc
  ${CMAKE_SOURCE_DIR}/repair/outcome_words_test.cc
  ${CMAKE_SOURCE_DIR}/repair/perstam_said_test.cc
  ${CMAKE_SOURCE_DIR}/repair/runs_test.cc
  ${CMAKE_SOURCE_DIR}/repair/links_test.cc
  ${CMAKE_SOURCE_DIR}/repair/plan_checks_test.cc
  ${CMAKE_SOURCE_DIR}/repair/guards_test.cc
  ${CMAKE_SOURCE_DIR}/repair/leftovers_test.cc
  ${CMAKE_SOURCE_DIR}/repair/undo_verify_told_test.cc
  ${CMAKE_SOURCE_DIR}/repair/in_flight_test.cc
  ${CMAKE_SOURCE_DIR}/repair/undo_verify_in_flight_test.cc
  ${CMAKE_SOURCE_DIR}/repair/question_test.cc)
# The repair's tests reach its library (and, through it, the JSON library).
target_link_libraries(perstam_tests PRIVATE perstam_repair)
