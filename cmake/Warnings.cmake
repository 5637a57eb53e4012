# Shared warning flags for every target of the project; errors only in CI.
add_library(mandelscan_warnings INTERFACE)
target_compile_options(mandelscan_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wconversion -Wshadow -Wnon-virtual-dtor)
if(DEFINED ENV{CI} AND NOT "$ENV{CI}" STREQUAL "" AND NOT "$ENV{CI}" STREQUAL "false")
  target_compile_options(mandelscan_warnings INTERFACE -Werror)
endif()
