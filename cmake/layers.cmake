# Each folder is one library that names the folders it may use. The layers,
# bottom up; a folder may use only folders of a lower layer, so no folder
# reaches one above it and no two folders reach each other. Folders in one
# group share a layer and may not use each other.
set(PERSTAM_LAYER_ORDER
    "common"           # shared plain types: the date, bounded texts
    "platform"         # every operating-system call; the open mode
    "ledger"           # the entry, the date re-stamp rule, the name rules
    "startup office"   # the package's start-up modules; the office walk
                       # and the figures of a ledger file
    "words"            # what kprdaty and kprnapraw say of the office
    "tool preview repair"  # the three programs: perstam, kprdaty and
                       # kprnapraw; one layer, so none leans on another
    "tests fuzz")      # the test kit and whole-program tests; the fuzzers
set(rank 0)
foreach(group IN LISTS PERSTAM_LAYER_ORDER)
  string(REPLACE " " ";" members "${group}")
  foreach(member IN LISTS members)
    set(PERSTAM_LAYER_${member} ${rank})
  endforeach()
  math(EXPR rank "${rank} + 1")
endforeach()

# Records what `folder` may use, after checking each against the layers.
# The layering test holds every #include of the folder to this list.
function(perstam_folder folder)
  cmake_parse_arguments(arg "" "" "USES" ${ARGN})
  if(NOT DEFINED PERSTAM_LAYER_${folder})
    message(FATAL_ERROR "${folder}/ has no place in PERSTAM_LAYER_ORDER")
  endif()
  foreach(used IN LISTS arg_USES)
    if(NOT DEFINED PERSTAM_LAYER_${used} OR
       NOT PERSTAM_LAYER_${used} LESS PERSTAM_LAYER_${folder})
      message(FATAL_ERROR "${folder}/ may not use ${used}/: not a lower layer")
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY PERSTAM_USES_${folder} ${arg_USES})
  string(REPLACE ";" "," uses "${arg_USES}")
  set_property(GLOBAL APPEND PROPERTY PERSTAM_FOLDERS
               "${folder}:${PERSTAM_LAYER_${folder}}:${uses}")
endfunction()

# The library of `folder` (perstam_<folder>, or TARGET): its SOURCES, linked
# to the libraries of the folders it USES and to nothing else. Headers are
# named from the source root ("ledger/entry.h").
function(perstam_library folder)
  cmake_parse_arguments(arg "" "TARGET" "SOURCES;USES" ${ARGN})
  perstam_folder(${folder} USES ${arg_USES})
  set(target perstam_${folder})
  if(arg_TARGET)
    set(target ${arg_TARGET})
  endif()
  if(arg_SOURCES)
    add_library(${target} STATIC ${arg_SOURCES})
    set(scope PUBLIC)
  else()
    add_library(${target} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${target} ${scope} ${PROJECT_SOURCE_DIR})
  foreach(used IN LISTS arg_USES)
    target_link_libraries(${target} ${scope} perstam_${used})
  endforeach()
endfunction()

# Names `header` ("folder/name.h") as a program's entry: only the program's
# main.cc, the header's own source and tests may include it.
function(perstam_entry_header header)
  set_property(GLOBAL APPEND PROPERTY PERSTAM_ENTRY_HEADERS ${header})
endfunction()

# The layering test: every folder's #include lines against what it may use,
# include circles, and who includes a program's entry.
function(perstam_layering_test)
  get_property(folders GLOBAL PROPERTY PERSTAM_FOLDERS)
  string(REPLACE ";" "|" folders "${folders}")
  get_property(entries GLOBAL PROPERTY PERSTAM_ENTRY_HEADERS)
  string(REPLACE ";" "|" entries "${entries}")
  add_test(NAME layering
           COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
                   "-DFOLDERS=${folders}" "-DENTRY_HEADERS=${entries}"
                   -P ${PROJECT_SOURCE_DIR}/cmake/check_layers.cmake)
endfunction()

# The preview's symbol test: nothing of the writer in kprdaty.
function(perstam_preview_symbols_test)
  set(folders preview)
  set(pending preview)
  while(pending)
    list(POP_FRONT pending folder)
    get_property(uses GLOBAL PROPERTY PERSTAM_USES_${folder})
    foreach(used IN LISTS uses)
      if(NOT used IN_LIST folders)
        list(APPEND folders ${used})
        list(APPEND pending ${used})
      endif()
    endforeach()
  endwhile()
  set(linked)
  foreach(folder IN LISTS folders)
    get_target_property(type perstam_${folder} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      list(APPEND linked $<TARGET_FILE:perstam_${folder}>)
    endif()
  endforeach()
  string(REPLACE ";" "|" folders "${folders}")
  string(REPLACE ";" "|" linked "${linked}")
  add_test(NAME preview.symbols
           COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM}
                   -DPREVIEW=$<TARGET_FILE:kprdaty>
                   -DWRITER=$<TARGET_FILE:perstam>
                   -DLIBRARY=$<TARGET_FILE:perstam_tool>
                   "-DLINKED=${linked}"
                   -DSOURCE_DIR=${PROJECT_SOURCE_DIR} "-DFOLDERS=${folders}"
                   -P ${PROJECT_SOURCE_DIR}/cmake/check_symbols.cmake)
endfunction()
