# Cross build for Windows with Debian's MinGW-w64 (posix threads); tests run
# under Wine through scripts/wine-run.sh. Included by the two architectures'
# toolchain files, which set EZR_MINGW_PREFIX, CMAKE_SYSTEM_PROCESSOR and
# EZR_WINE_ARCH first.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${EZR_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${EZR_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${EZR_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${EZR_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Each test executable runs in a throw-away prefix inside the build tree.
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh ${EZR_WINE_ARCH} ${CMAKE_BINARY_DIR}/wineprefix)
