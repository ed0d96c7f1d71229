target_sources(perstam_tests PRIVATE ${CMAKE_SOURCE_DIR}/ledger/entry_test.cc)
target_sources(perstam_tests PRIVATE ${CMAKE_SOURCE_DIR}/ledger/name_rules_test.cc)
target_sources(perstam_tests PRIVATE ${CMAKE_SOURCE_DIR}/ledger/day_check_test.cc)
