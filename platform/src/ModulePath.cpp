/*
 * Finds folders on Linux: that of the loaded module containing an address, that of the running
 * program, and one given relative to the program, with an empty string reporting failure.
 */
#include "platform/ModulePath.h"

#include "platform/FileSystem.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

namespace platform {

std::string moduleFolderOf(const void* address) {
    Dl_info info{};
    if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
    // dli_fname is the name the module was loaded under, possibly relative; resolve it.
    char resolved[PATH_MAX];
    if (realpath(info.dli_fname, resolved) == nullptr) return parentFolder(info.dli_fname);
    return parentFolder(resolved);
}

std::string programFolder() {
    char buffer[PATH_MAX];
    // readlink adds no terminator, so one byte is held back for the one written below.
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) return {};
    buffer[length] = '\0';
    return parentFolder(buffer);
}

std::string installedFolder(const std::string& fromPrograms) {
    const std::string programs = programFolder();
    if (programs.empty()) return {};
    char resolved[PATH_MAX];
    const std::string joined = joinPath(programs, fromPrograms);
    // realpath fails for a path that does not exist, so a missing folder also gives an empty
    // result.
    if (realpath(joined.c_str(), resolved) == nullptr) return {};
    return resolved;
}

} // namespace platform
