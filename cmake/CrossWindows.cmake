# What the two Windows cross builds share; a toolchain file sets CMAKE_SYSTEM_PROCESSOR and
# CMAKE_LIBRARY_ARCHITECTURE (the mingw-w64 triplet) and includes this.
set(CMAKE_SYSTEM_NAME Windows)
# The POSIX thread model: its libstdc++ has std::thread and std::mutex (the win32 model of
# Debian's GCC 12 has neither). Everything is linked statically (see CardScan.cmake), so no
# mingw run-time DLL has to travel with ours.
set(CMAKE_C_COMPILER ${CMAKE_LIBRARY_ARCHITECTURE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CMAKE_LIBRARY_ARCHITECTURE}-g++-posix)
set(CMAKE_RC_COMPILER ${CMAKE_LIBRARY_ARCHITECTURE}-windres)
set(CMAKE_OBJDUMP ${CMAKE_LIBRARY_ARCHITECTURE}-objdump)
set(CMAKE_DLLTOOL ${CMAKE_LIBRARY_ARCHITECTURE}-dlltool)
# The target's headers and libraries (mingw-w64's runtime, zlib) live under /usr/<triplet>.
set(CMAKE_FIND_ROOT_PATH /usr/${CMAKE_LIBRARY_ARCHITECTURE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
