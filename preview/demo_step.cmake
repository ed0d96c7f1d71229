# One step of the demo: runs PROGRAM with ARGS in DIR, its output going
# straight to the terminal, and fails the demo unless it ends with EXPECT.
#
#   cmake -DDIR=... -DPROGRAM=... -DARGS=... -DEXPECT=1 -P demo_step.cmake
#
# The preview ends with 1 when dates would change, which is what the demo
# wants to show before the re-stamp; a plain custom command would take that
# for a failure.
execute_process(COMMAND ${PROGRAM} ${ARGS}
                WORKING_DIRECTORY ${DIR}
                RESULT_VARIABLE result)
if(NOT result STREQUAL "${EXPECT}")
  message(FATAL_ERROR "${PROGRAM} ${ARGS} ended with ${result}, not ${EXPECT}")
endif()
