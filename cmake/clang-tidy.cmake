# clang-tidy with the checked-in .clang-tidy over the product code, as it compiles: the logic,
# the emulated backend and the profile reader in a native build; in a Windows build only what
# that build alone compiles (the Windows backend and the entry), the rest being checked natively.
# A finding fails the build (the tidy presets pass --warnings-as-errors=*).
if(WIN32)
  set(ezr_tidy_targets platform_win32 ezr-lcd-applet)
  # clang does not find the MinGW C++ library by itself: the cross compiler's own folders.
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -xc++ -E -v -
                  INPUT_FILE /dev/null OUTPUT_QUIET ERROR_VARIABLE search RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "clang-tidy: ${CMAKE_CXX_COMPILER} does not list its include folders")
  endif()
  string(REGEX MATCHALL "\n /[^\n]*/include/c\\+\\+[^\n]*" cxx_dirs "${search}")
  set(ezr_tidy_args --extra-arg-before=--target=${EZR_MINGW_PREFIX} --extra-arg=-nostdinc++)
  foreach(dir ${cxx_dirs})
    string(STRIP "${dir}" dir)
    list(APPEND ezr_tidy_args --extra-arg=-isystem${dir})
  endforeach()
  if(NOT cxx_dirs)
    message(FATAL_ERROR "clang-tidy: no C++ include folder in ${CMAKE_CXX_COMPILER}'s search list")
  endif()
else()
  set(ezr_tidy_targets ezr_lcd ezr_lcdclient ezr_hw ezr_cpu ezr_northbridge ezr_app
                       platform_emulated machine_profile)
  set(ezr_tidy_args)
endif()
set(ezr_tidy ${EZR_CLANG_TIDY} --extra-arg=-Wno-unknown-warning-option ${ezr_tidy_args})
set_target_properties(${ezr_tidy_targets} PROPERTIES CXX_CLANG_TIDY "${ezr_tidy}")
