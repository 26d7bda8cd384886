# Shared build helpers.
option(EZR_BUILD_TESTS "Build the tests" ON)
option(EZR_BUILD_BENCH "Build the benchmarks" OFF)
option(EZR_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(EZR_TSAN "Build with ThreadSanitizer" OFF)
option(EZR_PATTERN_INIT "Fill every automatic variable with a pattern where the code does not" OFF)

if(EZR_SANITIZE AND EZR_TSAN)
  message(FATAL_ERROR "EZR_SANITIZE and EZR_TSAN exclude each other")
endif()
if(EZR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(EZR_PATTERN_INIT)
  # A debug build's stack is mostly zero, so a missing initialiser would read as an empty
  # buffer or a 0 and pass; the pattern makes every such read show.
  add_compile_options(-ftrivial-auto-var-init=pattern)
endif()
if(EZR_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

if(WIN32)
  # Each program stands alone: no runtime DLLs beside the system's own.
  add_link_options(-static -static-libgcc -static-libstdc++)
endif()

# Our own code is warning-free.
function(ezr_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  # GCC 12 warns falsely about std::string concatenation inlined at -O2 and
  # above (its bug 105651); the warning says nothing about our code.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
endfunction()

# No test carries a list of the caller's variables to clear: ./dev test starts
# every step from an empty environment plus a short allow-list, and the Wine
# runner does the same for each program (scripts/wine-env.sh).

# A passed test's output whole in the JUnit file: ./dev test reads the cases
# GoogleTest skipped inside a suite that passed under Wine from it.
file(WRITE ${CMAKE_BINARY_DIR}/CTestCustom.cmake
  "set(CTEST_CUSTOM_MAXIMUM_PASSED_TEST_OUTPUT_SIZE 1048576)\n")

# ezr_library(NAME SOURCES... [DEPS libs...])
function(ezr_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC ezr_includes ${ARG_DEPS})
  ezr_warnings(${name})
endfunction()

# ezr_test(NAME SOURCES... [LIBS libs...] [LABELS labels...] [BACKEND emulated|win32])
# Native builds register every test case with CTest; cross builds run each
# executable as one test under the cross-compiling emulator (Wine).
function(ezr_test name)
  cmake_parse_arguments(ARG "" "BACKEND" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ezr_includes ${ARG_LIBS}
                                        GTest::gtest GTest::gmock GTest::gtest_main)
  if(ARG_BACKEND)
    target_link_libraries(${name} PRIVATE platform_${ARG_BACKEND})
  endif()
  ezr_warnings(${name})
  if(CMAKE_CROSSCOMPILING)
    ezr_wine_test(${name} ${name})
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT 600)
    ezr_expect_gtest_verdict(${name})
  else()
    gtest_discover_tests(${name} PROPERTIES LABELS "${ARG_LABELS}" DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# A test that cannot run on this host: it says what goes unproven and why,
# and skips (./dev test names all such tests on one line).
function(ezr_unproven_test name proof reason)
  add_test(NAME ${name} COMMAND sh -c "echo \"SKIP: $1\"; exit 77" sh "${proof}: ${reason}")
  set_tests_properties(${name} PROPERTIES LABELS windows SKIP_RETURN_CODE 77)
endfunction()

# ezr_wine_test(NAME COMMAND...): a test that runs this build's programs under Wine; where
# EZR_WINE_UNAVAILABLE says why they cannot run on this host, a test that says so.
function(ezr_wine_test name)
  if("${EZR_WINE_UNAVAILABLE}" STREQUAL "")
    add_test(NAME ${name} COMMAND ${ARGN})
  else()
    ezr_unproven_test(${name} "its programs under Wine" "${EZR_WINE_UNAVAILABLE}")
  endif()
endfunction()

# A GoogleTest run under Wine passes on the program's own end: status 0
# within its limit, and a verdict that names at least one test run and no
# failed one (the runner judges it, scripts/wine-run.sh): a fault or a hang
# after the verdict, another status, a filter that matched nothing, or a
# program that Wine ended before main fails.
function(ezr_expect_gtest_verdict test)
  set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT EZR_WINE_VERDICT=gtest)
endfunction()

# ezr_lcd_manager_key(VAR): the LCD manager's registry key below HKEY_LOCAL_MACHINE, with
# single backslashes, read from its one home (contracts/lcd_abi.h): for the installer.
function(ezr_lcd_manager_key out)
  set(abi ${PROJECT_SOURCE_DIR}/contracts/lcd_abi.h)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${abi})
  file(STRINGS ${abi} line REGEX "^#define EZR_LCD_MANAGER_KEY \"[^\" ]+\"$")
  string(REGEX REPLACE "^#define EZR_LCD_MANAGER_KEY \"([^\"]+)\"$" "\\1" key "${line}")
  # The header's C escapes (\\) become the key's single backslashes.
  string(REPLACE "\\\\" "\\" key "${key}")
  if(NOT key MATCHES "^SOFTWARE\\\\.+\\\\ServerBinary$")
    message(FATAL_ERROR "${abi}: no one-line EZR_LCD_MANAGER_KEY without spaces")
  endif()
  set(${out} "${key}" PARENT_SCOPE)
endfunction()
