# The compiler and linker flags a Debian package build gives a program: dpkg-buildflags with
# every hardening feature (stack protector, fortified functions, read-only relocations,
# immediate binding, PIE), and on x86 control-flow protection and stack-clash probes as well,
# which newer dpkg adds to "hardening=+all" and Debian 12's does not yet. The optimisation and
# debug levels stay the build type's. Used where dpkg-buildflags exists, except in debug,
# sanitizer and fuzzing builds (fortified functions need the optimiser).
set(_mandelscan_hardening_default OFF)
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(DPKG_BUILDFLAGS AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug" AND NOT MANDELSCAN_FUZZ
   AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  set(_mandelscan_hardening_default ON)
endif()
option(MANDELSCAN_DEBIAN_BUILDFLAGS "Compile and link with Debian's hardening flags"
       ${_mandelscan_hardening_default})

if(MANDELSCAN_DEBIAN_BUILDFLAGS)
  if(NOT DPKG_BUILDFLAGS)
    message(FATAL_ERROR "MANDELSCAN_DEBIAN_BUILDFLAGS needs dpkg-buildflags (package dpkg-dev)")
  endif()
  # Asked from the source folder, so that -ffile-prefix-map maps it to ".".
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
              ${DPKG_BUILDFLAGS} --get ${kind}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
      COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^-O|^-g")
    # Source paths made relative keep a release build reproducible; in a build with debug
    # information they would keep the debugger from finding the sources.
    if(NOT CMAKE_BUILD_TYPE MATCHES "^(Release|MinSizeRel)$")
      list(FILTER flags EXCLUDE REGEX "^-ffile-prefix-map=")
    endif()
    set(MANDELSCAN_DPKG_${kind} ${flags})
  endforeach()

  include(CheckCXXCompilerFlag)
  set(extra "")
  foreach(flag -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "mandelscan_has${flag}" has_flag)
    check_cxx_compiler_flag(${flag} ${has_flag})
    if(${has_flag} AND NOT "${flag}" IN_LIST MANDELSCAN_DPKG_CXXFLAGS)
      list(APPEND extra ${flag})
    endif()
  endforeach()

  add_compile_options(${MANDELSCAN_DPKG_CPPFLAGS} ${MANDELSCAN_DPKG_CXXFLAGS} ${extra})
  add_link_options(${MANDELSCAN_DPKG_LDFLAGS})
  message(STATUS "Debian build flags: ${MANDELSCAN_DPKG_CPPFLAGS};${MANDELSCAN_DPKG_CXXFLAGS};"
                 "${extra}; linking: ${MANDELSCAN_DPKG_LDFLAGS}")
endif()
