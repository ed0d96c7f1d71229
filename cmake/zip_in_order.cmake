# Run by cpack once it has made the .zip (CPACK_POST_BUILD_SCRIPTS): makes
# it again with its files in the order of their names.
#
# CPack puts a .zip's files in the order the file system lists the staging
# directory, which on most Linux file systems follows a hash seeded per file
# system: two builds of one commit on two machines would give the same files
# in two orders, and so two different .zip files. The times stay
# SOURCE_DATE_EPOCH's (cmake/source_date_epoch.cmake has set it for this
# cpack run, and cmake -E tar reads it as CPack does).
if(NOT CPACK_GENERATOR STREQUAL "ZIP")
  return()
endif()
file(GLOB_RECURSE names LIST_DIRECTORIES false
     RELATIVE ${CPACK_TEMPORARY_DIRECTORY} ${CPACK_TEMPORARY_DIRECTORY}/*)
list(SORT names)
foreach(zip ${CPACK_PACKAGE_FILES})
  file(REMOVE ${zip})
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${zip} --format=zip
                          -- ${names}
                  WORKING_DIRECTORY ${CPACK_TEMPORARY_DIRECTORY}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "Could not make ${zip} again in order: ${failed}")
  endif()
endforeach()
