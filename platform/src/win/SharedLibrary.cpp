// The Windows side of library loading: LoadLibraryEx by full path (of any length), GetProcAddress
// by name.
#include "platform/SharedLibrary.h"

#include "AnsiPath.h"

#include <windows.h>

namespace platform {

SharedLibrary SharedLibrary::open(const std::string& path) {
    SharedLibrary library;
    // The DLLs that the library itself imports are searched in its own folder first; no error box
    // stops an unattended host when the file is not a loadable library.
    // The error mode is this thread's alone: another thread of the host keeps its own.
    DWORD previousMode = 0;
    const bool modeSet = SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode) != 0;
    library.handle_ = LoadLibraryExW(win::widePath(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    const DWORD code = GetLastError();
    if (modeSet) SetThreadErrorMode(previousMode, nullptr);
    if (library.handle_ == nullptr) library.error_ = "cannot load " + path + " (error " + std::to_string(code) + ")";
    return library;
}

void* SharedLibrary::symbol(const char* name) const {
    if (handle_ == nullptr || name == nullptr) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

void SharedLibrary::close() {
    if (handle_ != nullptr) {
        FreeLibrary(static_cast<HMODULE>(handle_));
        handle_ = nullptr;
    }
}

} // namespace platform
