# Each Windows program carries, inside its one .exe, version information
# (the package's version, the program's name, what it does in Polish, the
# product, the licence's copyright line) and an application manifest
# (the systems it is made for, long paths, the user's own rights), made
# from packaging/program.rc.in and packaging/program.manifest.in by the
# resource compiler. Nothing on other builds.

if(WIN32)
  enable_language(RC)
  # The copyright line as LICENSE has it, stated there once.
  file(STRINGS ${CMAKE_SOURCE_DIR}/LICENSE PERSTAM_RC_COPYRIGHT
       REGEX "^Copyright " LIMIT_COUNT 1)
  if(NOT PERSTAM_RC_COPYRIGHT)
    message(FATAL_ERROR "LICENSE has no Copyright line")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${CMAKE_SOURCE_DIR}/LICENSE
               ${CMAKE_SOURCE_DIR}/packaging/program.rc.in
               ${CMAKE_SOURCE_DIR}/packaging/program.manifest.in)
endif()

# perstam_windows_resources(TARGET DESCRIPTION): TARGET's .exe gets its
# resources, DESCRIPTION (Polish, UTF-8) as what it does.
function(perstam_windows_resources target description)
  if(NOT WIN32)
    return()
  endif()
  set(PERSTAM_RC_NAME ${target})
  set(PERSTAM_RC_DESCRIPTION "${description}")
  set(dir ${CMAKE_BINARY_DIR}/resources)
  set(PERSTAM_RC_MANIFEST ${dir}/${target}.manifest)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/program.manifest.in
                 ${PERSTAM_RC_MANIFEST} @ONLY)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/program.rc.in
                 ${dir}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${dir}/${target}.rc)
  set_source_files_properties(${dir}/${target}.rc PROPERTIES
                              OBJECT_DEPENDS ${PERSTAM_RC_MANIFEST})
endfunction()
