# What every cross build to a Debian architecture shares; a toolchain file sets
# CMAKE_SYSTEM_PROCESSOR and CMAKE_LIBRARY_ARCHITECTURE (the GNU triplet) and includes this.
set(CMAKE_C_COMPILER ${CMAKE_LIBRARY_ARCHITECTURE}-gcc)
set(CMAKE_CXX_COMPILER ${CMAKE_LIBRARY_ARCHITECTURE}-g++)
# The target's libraries live in /usr/lib/<triplet> of this same system, so the root is / and only
# the library folder differs; programs (compilers, Qt's moc, rcc and uic) are the host's.
set(CMAKE_FIND_ROOT_PATH /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/pkgconfig:/usr/share/pkgconfig)
# Qt finds its code generators in the host's installation.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu/cmake)
# Built programs (tests, and the generators that run during the build) run under the emulator.
# qemu-user finds the target's dynamic loader and libraries in the multiarch folders.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${CMAKE_SYSTEM_PROCESSOR}-static)
# Installed under /usr, libraries go into Debian's multiarch folder (/usr/lib/<triplet>) as a native
# build's do: GNUInstallDirs makes that choice by itself only when not cross-compiling.
if(CMAKE_INSTALL_PREFIX MATCHES "^/usr/?$")
  set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE} CACHE PATH "Object code libraries (lib/<triplet>)")
endif()
