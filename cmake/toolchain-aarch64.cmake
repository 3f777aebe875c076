# Cross build for 64-bit ARM (Debian arm64) with Debian's cross compiler and the arm64 libraries
# installed beside the host's through multiarch; programs built here run under qemu user emulation.
# scripts/cross reads CARDSCAN_DEBIAN_ARCH to know which packages to install.
set(CARDSCAN_DEBIAN_ARCH arm64)
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/CrossDebian.cmake)
