# Read by cpack before it makes a package (CPACK_PROJECT_CONFIG_FILE): the
# time the package's files and archives carry.
#
# CPack's archives take every file's time, and the archives' own, from
# SOURCE_DATE_EPOCH when it is set, as Debian's tools do; otherwise from
# the files and the clock, so that two builds of one commit would give two
# different packages. When the builder has not set it, it is the time of
# the commit the sources are checked out at: the same for every clone of
# that commit, wherever it is and whenever it is built. Asked of git at
# packaging time, not at configure time, so that a commit made since the
# last configure is not packaged with the time of the one before.
if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  return()
endif()

# Only a checkout whose top is this source tree: sources unpacked inside
# some other repository must not take that repository's time.
find_program(PERSTAM_GIT git)
set(epoch "")
if(PERSTAM_GIT)
  execute_process(COMMAND ${PERSTAM_GIT} rev-parse --show-toplevel
                  WORKING_DIRECTORY ${CPACK_PERSTAM_SOURCE_DIR}
                  OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE failed ERROR_QUIET)
  file(REAL_PATH "${CPACK_PERSTAM_SOURCE_DIR}" source)
  if(NOT failed AND top)
    file(REAL_PATH "${top}" top)
  endif()
  if(NOT failed AND top STREQUAL source)
    execute_process(COMMAND ${PERSTAM_GIT} log -1 --format=%ct
                    WORKING_DIRECTORY ${CPACK_PERSTAM_SOURCE_DIR}
                    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE failed ERROR_QUIET)
    if(failed)
      set(epoch "")
    endif()
  endif()
endif()

if(epoch MATCHES "^[0-9]+$")
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
else()
  message(STATUS "SOURCE_DATE_EPOCH is not set and ${CPACK_PERSTAM_SOURCE_DIR} "
          "is not a git checkout: the package carries today's times, and "
          "another build of it will not be byte for byte the same")
endif()

# A .zip stores its times as the builder's local time: read in UTC, the same
# moment gives the same bytes in every time zone.
set(ENV{TZ} UTC0)
