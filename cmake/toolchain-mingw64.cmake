# Cross build for x64 Windows with Debian's MinGW-w64 (posix threads);
# tests run under Wine through cmake/wine-run.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(EZR_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${EZR_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${EZR_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${EZR_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${EZR_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Each test executable runs in a throw-away prefix inside the build tree.
set(EZR_WINE_ARCH x64)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh x64 ${CMAKE_BINARY_DIR}/wineprefix)
