#pragma once
// Where the running code lives: the folder of the shared library (or program) that contains a
// given address, and the folder of the running program.

#include <string>

namespace platform {

// The absolute folder (no trailing '/') of the module that contains `address`, for example the
// address of one of the library's own functions; empty when it cannot be found.
std::string moduleFolderOf(const void* address);

// The absolute folder (no trailing '/') of the running executable; empty when unknown.
std::string programFolder();

} // namespace platform
