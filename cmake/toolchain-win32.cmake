# Cross build for 32-bit Windows with Debian's mingw-w64. Built and checked (file format, exports)
# but not run: these machines refuse 32-bit executables, so Wine's 32-bit loader cannot start.
# scripts/cross reads CARDSCAN_DEBIAN_ARCH (here the name under which scripts/setup --arch installs
# mingw-w64) and CARDSCAN_CROSS_TESTS (the ctest selection that runs without the target: the DLL
# files' checks; the build then uses the host's anchorcut).
set(CARDSCAN_DEBIAN_ARCH win32)
set(CARDSCAN_CROSS_TESTS "-L;pe_file")
set(CMAKE_SYSTEM_PROCESSOR x86)
set(CMAKE_LIBRARY_ARCHITECTURE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/CrossWindows.cmake)
