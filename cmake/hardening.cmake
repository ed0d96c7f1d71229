# The Linux Release build is hardened the way Debian builds its packages
# (what `dpkg-buildflags` gives with hardening=+all), written out here so
# that configuring needs no dpkg-dev:
#   - buffer overflows: the checked variants of the C library's string and
#     memory functions (_FORTIFY_SOURCE, which needs optimisation, hence
#     Release only: the sanitizer build is Debug), canaries in functions
#     with local arrays, and a probe of every page of a large stack frame;
#   - control flow: Intel CET marks where the target has it;
#   - a format string that is not a literal is an error;
#   - the programs are position independent, and all their relocations are
#     done at start, after which the tables are made read-only.
# The Windows build gets none of these: mingw-w64's stack protector and
# fortified functions come from libssp, one more runtime for a program
# that is one self-contained .exe; ASLR and DEP there are the linker's
# defaults.
if(WIN32)
  return()
endif()

include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)

# Debian's compilers make position-independent executables by default; a
# compiler that does not is told to, for all builds. (Not asked of those
# that do: CMake would compile the libraries with -fPIC, which costs the
# optimiser more than the -fPIE they get by default.)
check_cxx_source_compiles("#ifndef __PIE__\n#error not PIE\n#endif\nint main() {}"
                          PERSTAM_PIE_BY_DEFAULT)
if(NOT PERSTAM_PIE_BY_DEFAULT)
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
endif()

set(hardening -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2
              -fstack-protector-strong -Wformat -Werror=format-security)
# Only for targets that have them (CET is x86's).
check_cxx_compiler_flag(-fstack-clash-protection PERSTAM_HAS_STACK_CLASH)
if(PERSTAM_HAS_STACK_CLASH)
  list(APPEND hardening -fstack-clash-protection)
endif()
check_cxx_compiler_flag(-fcf-protection PERSTAM_HAS_CF_PROTECTION)
if(PERSTAM_HAS_CF_PROTECTION)
  list(APPEND hardening -fcf-protection)
endif()

add_compile_options("$<$<CONFIG:Release>:${hardening}>")
add_link_options("$<$<CONFIG:Release>:LINKER:-z,relro,-z,now>")
