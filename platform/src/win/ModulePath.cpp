// The Windows side of the module folders: the module handle of an address and its file name, of
// any length.
#include "platform/ModulePath.h"

#include "platform/FileSystem.h"

#include "AnsiPath.h"

#include <windows.h>

namespace platform {

namespace {

// A null module means the program's own executable, as GetModuleFileNameW defines it;
// programFolder relies on this.
std::string folderOfModule(HMODULE module) {
    const std::wstring file = win::growingText([module](wchar_t* buffer, DWORD size) {
        return GetModuleFileNameW(module, buffer, size);
    });
    if (file.empty()) return {};
    return parentFolder(win::ansiPath(file));
}

// GetFullPathNameW resolves "." and ".." in the text without checking that the path exists, which
// is why installedFolder tests the result itself.
std::string fullPath(const std::string& path) {
    const std::wstring wide = win::widePath(path);
    const std::wstring full = win::growingText([&wide](wchar_t* buffer, DWORD size) {
        return GetFullPathNameW(wide.c_str(), size, buffer, nullptr);
    });
    if (full.empty()) return {};
    std::string ansi = win::ansiPath(full);
    // Up to 3 characters the separator stays: "C:\" is kept, while "C:\App\" becomes "C:\App".
    if (ansi.size() > 3 && isPathSeparator(ansi.back())) ansi.pop_back();
    return ansi;
}

} // namespace

// With the from-address flag the second argument is an address inside the module, not a name. The
// other flag leaves the reference count alone, so no FreeLibrary is owed for the handle.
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
