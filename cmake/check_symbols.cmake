# The preview's symbol test (cmake -P): kprdaty must carry nothing of the
# writer. Given NM, the PREVIEW and WRITER programs, the tool's LIBRARY, the
# LINKED libraries and the FOLDERS (both |-separated) of the code the
# preview links, under SOURCE_DIR:
#  - the writer's entry points and its batch buffer, which perstam shows,
#    are not in the preview;
#  - no function or variable the tool's library defines is in the preview,
#    unless a library the preview links defines it too (an inline function
#    of a shared header, which some toolchains list as defined in full);
#  - no code the preview links calls WriteAt: only the platform's own
#    implementations name it. (A call through the platform interface is
#    indirect, so no symbol table shows its callers; the sources do.)
cmake_minimum_required(VERSION 3.25)

function(symbols file out)
  execute_process(COMMAND ${NM} -C ${ARGN} ${file}
                  OUTPUT_VARIABLE text RESULT_VARIABLE failed)
  if(failed OR text STREQUAL "")
    message(FATAL_ERROR "${NM} gave no symbols for ${file}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

symbols(${PREVIEW} preview)
symbols(${WRITER} writer)
set(faults 0)

# Seen in perstam first, so that a stripped or renamed symbol cannot make
# this test pass by seeing nothing.
foreach(name RunRestamp RestampBatched RaiseInOutError batchBuffer)
  if(NOT writer MATCHES "[^A-Za-z_]${name}[^A-Za-z_]")
    message(FATAL_ERROR "${name} is not in ${WRITER}'s symbols: "
                        "this test can no longer see it")
  endif()
  if(preview MATCHES "[^A-Za-z_]${name}[^A-Za-z_]")
    message(SEND_ERROR "${PREVIEW} holds ${name}")
    math(EXPR faults "${faults} + 1")
  endif()
endforeach()

# Every function and variable the tool's library defines (weak and
# shared-template symbols aside, which any program may hold a copy of, and
# the linker's own helpers, whose names begin with a dot).
symbols(${LIBRARY} library --defined-only)
set(shared "")
string(REPLACE "|" ";" linked "${LINKED}")
foreach(other IN LISTS linked)
  symbols(${other} text --defined-only)
  string(APPEND shared "${text}")
endforeach()
string(REPLACE "\n" ";" lines "${library}")
set(defined 0)
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^[0-9a-fA-F]+ [TDBR] ([^.].*)$")
    continue()
  endif()
  set(name "${CMAKE_MATCH_1}")
  math(EXPR defined "${defined} + 1")
  string(FIND "${preview}" " ${name}\n" at)
  string(FIND "${shared}" " ${name}\n" elsewhere)
  if(NOT at EQUAL -1 AND elsewhere EQUAL -1)
    message(SEND_ERROR "${PREVIEW} holds the tool's ${name}")
    math(EXPR faults "${faults} + 1")
  endif()
endforeach()
if(defined EQUAL 0)
  message(FATAL_ERROR "no symbols defined in ${LIBRARY}")
endif()

string(REPLACE "|" ";" folders "${FOLDERS}")
foreach(folder IN LISTS folders)
  file(GLOB sources ${SOURCE_DIR}/${folder}/*.cc ${SOURCE_DIR}/${folder}/*.h)
  foreach(path IN LISTS sources)
    get_filename_component(name ${path} NAME)
    # The interface, and the implementations behind it (one file or one a
    # service: *-posix.cc, *-win32.cc), name it by right.
    if(name MATCHES "_test\\.cc$" OR name MATCHES "^platform(-.*)?\\.h$" OR
       name MATCHES "-(posix|win32)\\.cc$")
      continue()
    endif()
    file(STRINGS ${path} calls REGEX "WriteAt[ \t]*\\(")
    if(calls)
      message(SEND_ERROR "${folder}/${name} calls WriteAt, and ${PREVIEW} "
                         "links it")
      math(EXPR faults "${faults} + 1")
    endif()
  endforeach()
endforeach()

if(faults GREATER 0)
  message(FATAL_ERROR "${faults} part(s) of the writer in ${PREVIEW}")
endif()
message(STATUS "${PREVIEW} holds none of the ${defined} symbols of the "
               "tool's library, and nothing it links calls WriteAt")
