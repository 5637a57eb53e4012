# Shared warning flags for every target of the project. Warnings are errors with
# MANDELSCAN_WERROR (on in the dev preset) and whenever CI is set at configure time.
add_library(mandelscan_warnings INTERFACE)
target_compile_options(mandelscan_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wconversion -Wshadow -Wnon-virtual-dtor)
option(MANDELSCAN_WERROR "Treat compiler warnings as errors" OFF)
set(mandelscan_werror ${MANDELSCAN_WERROR})
if(DEFINED ENV{CI} AND NOT "$ENV{CI}" STREQUAL "" AND NOT "$ENV{CI}" STREQUAL "false")
  set(mandelscan_werror ON)
endif()
if(mandelscan_werror)
  target_compile_options(mandelscan_warnings INTERFACE -Werror)
endif()
