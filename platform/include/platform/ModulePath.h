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

// A folder of the installed tree given relative to the installed programs' folder (see
// platform/InstallLayout.h), resolved against the running program's folder; empty when unknown.
std::string installedFolder(const std::string& fromPrograms);

// The folder a program takes `name` from: its own folder when the file is there (a build folder,
// a program folder), else the installed folder; its own folder when neither holds the file.
std::string folderHolding(const std::string& name, const std::string& installedFromPrograms);

} // namespace platform
