// The Windows side of the module folders: the module handle of an address and its file name.
#include "platform/ModulePath.h"

#include "platform/FileSystem.h"

#include <windows.h>

namespace platform {

namespace {

std::string folderOfModule(HMODULE module) {
    char buffer[MAX_PATH + 1];
    const DWORD length = GetModuleFileNameA(module, buffer, sizeof buffer);
    if (length == 0 || length >= sizeof buffer) return {}; // none, or cut at MAX_PATH
    return parentFolder(std::string_view(buffer, length));
}

std::string fullPath(const std::string& path) {
    char buffer[MAX_PATH + 1];
    const DWORD length = GetFullPathNameA(path.c_str(), sizeof buffer, buffer, nullptr);
    if (length == 0 || length >= sizeof buffer) return {};
    std::string full(buffer, length);
    if (full.size() > 3 && isPathSeparator(full.back())) full.pop_back();
    return full;
}

} // namespace

std::string moduleFolderOf(const void* address) {
    HMODULE module = nullptr;
    if (address == nullptr ||
        !GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(address), &module))
        return {};
    return folderOfModule(module);
}

std::string programFolder() { return folderOfModule(nullptr); }

std::string installedFolder(const std::string& fromPrograms) {
    const std::string programs = programFolder();
    if (programs.empty()) return {};
    const std::string full = fullPath(joinPath(programs, fromPrograms));
    return folderExists(full) ? full : std::string();
}

} // namespace platform
