# x64 Windows: wine64 runs the tests.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(EZR_MINGW_PREFIX x86_64-w64-mingw32)
set(EZR_WINE_ARCH x64)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw.cmake)
