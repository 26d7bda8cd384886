# The host build of a Windows build: the programs its tests run beside Wine
# (the checker of a whole-program run, the profile tool, the live viewer, the
# CPUID trap and the trap's test) are targets of this same tree built with the
# host's compilers, in the tree of the native-release preset
# (EZR_HOST_BUILD_DIR, which the presets set): one build serves both, and
# `./dev test`, which builds native-release first, compiles them once.
#
#   ezr_host_build(TARGET TARGETS host_target... [SOURCE_DIR dir BINARY_DIR dir]
#                  [ARGS -Dname=value...])
# makes TARGET build the host targets named there (another source and build
# tree when given, configured with ARGS: the 32-bit trap's). Paths of what
# they make are the caller's to name.
set(EZR_HOST_BUILD_DIR "${CMAKE_BINARY_DIR}/host" CACHE PATH
    "The host build tree of the programs the Windows tests run natively")
find_program(EZR_HOST_CC NAMES gcc cc REQUIRED)
find_program(EZR_HOST_CXX NAMES g++ c++ REQUIRED)

function(ezr_host_build target)
  cmake_parse_arguments(ARG "" "SOURCE_DIR;BINARY_DIR" "TARGETS;ARGS" ${ARGN})
  if(NOT ARG_SOURCE_DIR)
    set(ARG_SOURCE_DIR ${PROJECT_SOURCE_DIR})
    # As the native-release preset configures it, so that either may come first.
    set(ARG_ARGS -DCMAKE_BUILD_TYPE=Release -DEZR_BUILD_BENCH=ON ${ARG_ARGS})
  endif()
  if(NOT ARG_BINARY_DIR)
    set(ARG_BINARY_DIR ${EZR_HOST_BUILD_DIR})
  endif()
  string(REPLACE ";" "|" targets "${ARG_TARGETS}")
  string(REPLACE ";" "|" args "${ARG_ARGS}")
  add_custom_target(${target} ALL
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${ARG_SOURCE_DIR} -DBINARY_DIR=${ARG_BINARY_DIR}
            -DHOST_CC=${EZR_HOST_CC} -DHOST_CXX=${EZR_HOST_CXX} "-DTARGETS=${targets}"
            "-DARGS=${args}" -P ${PROJECT_SOURCE_DIR}/cmake/build-on-host.cmake
    COMMENT "Building ${ARG_TARGETS} for the host in ${ARG_BINARY_DIR}"
    USES_TERMINAL VERBATIM)
endfunction()
