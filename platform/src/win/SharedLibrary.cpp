// The Windows side of library loading: LoadLibraryA by full path, GetProcAddress by name.
#include "platform/SharedLibrary.h"

#include <windows.h>

namespace platform {

SharedLibrary SharedLibrary::open(const std::string& path) {
    SharedLibrary library;
    // The DLLs that the library itself imports are searched in its own folder first; no error box
    // stops an unattended host when the file is not a loadable library.
    const UINT previousMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    library.handle_ = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    const DWORD code = GetLastError();
    SetErrorMode(previousMode);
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
