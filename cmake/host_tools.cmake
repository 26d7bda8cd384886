# Host programs a Windows build's tests run beside Wine (the checker of a
# whole-program run, the live viewer): built from this same tree with the
# host's compilers, in a build tree of their own that every Windows build of
# the clone shares (EZR_HOST_BUILD_DIR, which the presets set), so that a
# preset needs no other preset built first and nothing is built twice.
#
#   ezr_host_program(TARGET HOST_TARGET PATH_IN_TREE VARIABLE)
# makes TARGET build HOST_TARGET there and sets VARIABLE to the program's path.
set(EZR_HOST_BUILD_DIR "${CMAKE_BINARY_DIR}/host" CACHE PATH
    "The host build tree of the programs the Windows tests run natively")
find_program(EZR_HOST_CC NAMES gcc cc REQUIRED)
find_program(EZR_HOST_CXX NAMES g++ c++ REQUIRED)

function(ezr_host_program target host_target path variable)
  add_custom_target(${target} ALL
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DBINARY_DIR=${EZR_HOST_BUILD_DIR}
            -DHOST_CC=${EZR_HOST_CC} -DHOST_CXX=${EZR_HOST_CXX} -DTARGETS=${host_target}
            -P ${PROJECT_SOURCE_DIR}/cmake/build-host-tools.cmake
    COMMENT "Building ${host_target} for the host in ${EZR_HOST_BUILD_DIR}"
    USES_TERMINAL VERBATIM)
  set(${variable} ${EZR_HOST_BUILD_DIR}/${path} PARENT_SCOPE)
endfunction()
