# Installing the programs and packaging them: a .deb for Linux, a .zip for
# Windows.
#
#   cmake --install <build> --prefix <dir>
#   cpack --config <build>/CPackConfig.cmake

include(GNUInstallDirs)

# The package workflows clear out the packages of earlier runs before
# anything else, so that a failed run leaves none behind to be installed by
# mistake. Asked for at each configure, never kept.
if(PERSTAM_CLEAR_PACKAGES)
  file(REMOVE_RECURSE ${CMAKE_BINARY_DIR}/packages)
endif()
unset(PERSTAM_CLEAR_PACKAGES CACHE)

set(PERSTAM_MAINTAINER "perstam maintainers <maintainers@perstam.invalid>"
    CACHE STRING "Name and e-mail address that packages name as maintainer")

if(WIN32)
  # The .exe files and a short text side by side, as Windows users unpack
  # them into the ledger's program directory.
  install(TARGETS perstam kprdaty kprnapraw RUNTIME DESTINATION .)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/CZYTAJ.txt
                 ${CMAKE_BINARY_DIR}/packaging/CZYTAJ.txt @ONLY
                 NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/CZYTAJ.txt DESTINATION .)
  # The licence, with the line ends Notepad shows, like CZYTAJ.txt's.
  configure_file(${CMAKE_SOURCE_DIR}/LICENSE
                 ${CMAKE_BINARY_DIR}/packaging/LICENSE.txt @ONLY
                 NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/LICENSE.txt DESTINATION .)
else()
  # kprnapraw runs the perstam beside it: both go into the same directory.
  install(TARGETS perstam kprdaty kprnapraw
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # Manual pages are installed compressed, as Debian's policy wants; man
  # reads them either way.
  find_program(PERSTAM_GZIP gzip REQUIRED)
  set(pages)
  foreach(page perstam.1 kprdaty.1 kprnapraw.1)
    set(copy ${CMAKE_BINARY_DIR}/man/${page})
    add_custom_command(
      OUTPUT ${copy}.gz
      COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_SOURCE_DIR}/man/${page}
              -DOUT=${copy} -DVERSION=${PROJECT_VERSION}
              -P ${CMAKE_SOURCE_DIR}/cmake/man_page.cmake
      COMMAND ${PERSTAM_GZIP} -9nf ${copy}
      DEPENDS ${CMAKE_SOURCE_DIR}/man/${page}
              ${CMAKE_SOURCE_DIR}/cmake/man_page.cmake
      COMMENT "Compressing the manual page ${page}"
      VERBATIM)
    list(APPEND pages ${copy}.gz)
  endforeach()
  # The Polish pages, which man shows under a Polish locale
  # (LANG=pl_PL.UTF-8) or with -L pl.
  set(pl_pages)
  foreach(page perstam.1 kprdaty.1 kprnapraw.1)
    set(copy ${CMAKE_BINARY_DIR}/man/pl/${page})
    add_custom_command(
      OUTPUT ${copy}.gz
      COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_SOURCE_DIR}/man/pl/${page}
              -DOUT=${copy} -DVERSION=${PROJECT_VERSION}
              -P ${CMAKE_SOURCE_DIR}/cmake/man_page.cmake
      COMMAND ${PERSTAM_GZIP} -9nf ${copy}
      DEPENDS ${CMAKE_SOURCE_DIR}/man/pl/${page}
              ${CMAKE_SOURCE_DIR}/cmake/man_page.cmake
      COMMENT "Compressing the Polish manual page ${page}"
      VERBATIM)
    list(APPEND pl_pages ${copy}.gz)
  endforeach()
  add_custom_target(manpages ALL DEPENDS ${pages} ${pl_pages})
  install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${pl_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/pl/man1)

  # The package's documentation as Debian wants it: the licence in the
  # machine-readable copyright format (its text taken from LICENSE, so that
  # there is one copy of it to keep), and the changelog, compressed. The
  # version has no Debian revision, so the package counts as native and
  # its changelog is changelog.gz.
  file(READ ${CMAKE_SOURCE_DIR}/LICENSE licence)
  if(NOT licence MATCHES "^MIT License\n\nCopyright \\(c\\) ([^\n]+)\n\n(.*[^\n])\n*$")
    message(FATAL_ERROR "LICENSE is not the MIT licence with one copyright line")
  endif()
  set(PERSTAM_COPYRIGHT ${CMAKE_MATCH_1})
  # Each line of the text indented by one space, an empty one written " .".
  string(REPLACE "\n\n" "\n.\n" PERSTAM_LICENCE_TEXT " ${CMAKE_MATCH_2}")
  string(REPLACE "\n" "\n " PERSTAM_LICENCE_TEXT "${PERSTAM_LICENCE_TEXT}")
  configure_file(${CMAKE_SOURCE_DIR}/packaging/copyright.in
                 ${CMAKE_BINARY_DIR}/packaging/copyright @ONLY)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog
                 ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
  set(changelog ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
  add_custom_command(
    OUTPUT ${changelog}
    COMMAND ${PERSTAM_GZIP} -9nkf ${CMAKE_BINARY_DIR}/packaging/changelog
    DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog
    COMMENT "Compressing the changelog"
    VERBATIM)
  add_custom_target(changelog ALL DEPENDS ${changelog})
  install(FILES ${CMAKE_BINARY_DIR}/packaging/copyright ${changelog}
          DESTINATION ${CMAKE_INSTALL_DOCDIR})

  # Completion of the options (and of names for the arguments) in bash,
  # where bash-completion loads it the first time the command is typed.
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/completions/kprdaty
                ${CMAKE_SOURCE_DIR}/packaging/completions/kprnapraw
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
endif()

set(CPACK_PACKAGE_NAME perstam)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${PERSTAM_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "re-stamp the dates of a monthly KPR ledger file, with a preview")
set(CPACK_STRIP_FILES ON)
# The packages' times: SOURCE_DATE_EPOCH, or the commit's.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/source_date_epoch.cmake)
set(CPACK_PERSTAM_SOURCE_DIR ${CMAKE_SOURCE_DIR})
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME perstam-${PROJECT_VERSION}-win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  # Its files in the order of their names, whatever the file system's.
  set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/zip_in_order.cmake)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${PERSTAM_MAINTAINER})
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The extended description; the synopsis is the summary above.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "perstam belongs to a Polish accounting package for small businesses. It
sets the month and the year of every date in a monthly revenue-and-expense
ledger (KPR, format 880) file to the period that the file's own name
states, rewriting the file in place. kprdaty is its read-only companion:
it lists the file's dates and marks those that perstam would change, in
one file or in a whole office's tree. kprnapraw repairs an office: it
backs up each file that needs it, runs perstam on it, checks it, and
keeps a journal from which the repair can be undone.
Their console messages are in Polish.")
  # The dependencies are read off the programs themselves where Debian's
  # tools for that are installed (dpkg-shlibdeps, and `file` to find the
  # programs). Otherwise those of a g++ build are named, with this
  # machine's versions as the least: never lower than what was built against.
  find_program(PERSTAM_SHLIBDEPS dpkg-shlibdeps)
  find_program(PERSTAM_FILE file)
  if(PERSTAM_SHLIBDEPS AND PERSTAM_FILE)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    execute_process(COMMAND getconf GNU_LIBC_VERSION
                    OUTPUT_VARIABLE libc OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT libc MATCHES "^glibc ([0-9]+\\.[0-9]+)")
      message(FATAL_ERROR "Cannot tell the C library's version for the .deb "
              "(install dpkg-dev and file to have it read off the programs)")
    endif()
    set(libc ${CMAKE_MATCH_1})
    string(REGEX MATCH "^[0-9]+" gcc ${CMAKE_CXX_COMPILER_VERSION})
    set(CPACK_DEBIAN_PACKAGE_DEPENDS
        "libc6 (>= ${libc}), libgcc-s1 (>= 3.0), libstdc++6 (>= ${gcc})")
  endif()
endif()

include(CPack)

if(PERSTAM_TESTS)
  # The install tree and the package hold what they should, the manual
  # pages render without a warning, and lintian finds nothing to object to.
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME packaging
           COMMAND Python3::Interpreter
                   ${CMAKE_SOURCE_DIR}/packaging/check_packages.py
                   ${CMAKE_BINARY_DIR} $<IF:$<BOOL:${WIN32}>,zip,deb>
                   $<CONFIG>)
  # Building the sources again at another path takes a few minutes.
  set_tests_properties(packaging PROPERTIES TIMEOUT 1800)
endif()
