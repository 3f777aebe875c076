# Cross build for 64-bit Windows with Debian's mingw-w64; the tests run under Wine (wine64).
# scripts/cross reads CARDSCAN_DEBIAN_ARCH: here not a Debian architecture but the name under which
# scripts/setup --arch installs mingw-w64 and Wine.
set(CARDSCAN_DEBIAN_ARCH win64)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CMAKE_LIBRARY_ARCHITECTURE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/CrossWindows.cmake)
# Wine's 64-bit loader, quiet, in the build's own prefix (scripts/cross makes it with wineboot).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run)
