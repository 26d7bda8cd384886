# cmake -DSOURCE_DIR=... -DBINARY_DIR=... -DHOST_CC=... -DHOST_CXX=... -DTARGETS=a|b
#       [-DARGS=-Dx=y|...] -P build-on-host.cmake
# Configures a host build tree once (with ARGS) and builds the targets named,
# under a lock: both Windows builds, and ./dev run --windows, may ask at the
# same time (cmake/host_build.cmake).
cmake_minimum_required(VERSION 3.25)
# The caller's settings for its own builds are not this tree's: it names its
# compilers and build type itself.
foreach(variable CC CXX CFLAGS CXXFLAGS CPPFLAGS LDFLAGS CMAKE_TOOLCHAIN_FILE CMAKE_GENERATOR
                 CMAKE_BUILD_TYPE CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER)
  unset(ENV{${variable}})
endforeach()
string(REPLACE "|" ";" TARGETS "${TARGETS}")
string(REPLACE "|" ";" ARGS "${ARGS}")
file(MAKE_DIRECTORY ${BINARY_DIR})
file(LOCK ${BINARY_DIR}.lock GUARD PROCESS TIMEOUT 3600 RESULT_VARIABLE locked)
if(NOT locked EQUAL 0)
  message(FATAL_ERROR "the host build tree ${BINARY_DIR} stayed locked: ${locked}")
endif()
if(NOT EXISTS ${BINARY_DIR}/build.ninja)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BINARY_DIR} -G Ninja
            -DCMAKE_C_COMPILER=${HOST_CC} -DCMAKE_CXX_COMPILER=${HOST_CXX} ${ARGS}
    RESULT_VARIABLE configured)
  if(NOT configured EQUAL 0)
    file(REMOVE ${BINARY_DIR}/build.ninja)
    message(FATAL_ERROR "configuring the host build tree ${BINARY_DIR} failed")
  endif()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY_DIR} --target ${TARGETS}
                RESULT_VARIABLE built)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "building ${TARGETS} in ${BINARY_DIR} failed")
endif()
