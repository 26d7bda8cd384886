# x86 Windows: wine runs the tests in a 32-bit prefix.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(EZR_MINGW_PREFIX i686-w64-mingw32)
set(EZR_WINE_ARCH x86)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw.cmake)
