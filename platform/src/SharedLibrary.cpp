/*
 * Loads a shared library through dlopen into an object that keeps either its handle or the text
 * saying why loading failed.
 */
#include "platform/SharedLibrary.h"

#include <dlfcn.h>

namespace platform {

SharedLibrary SharedLibrary::open(const std::string& path) {
    SharedLibrary library;
    // RTLD_LOCAL keeps each library's names to itself, as separately loaded modules are.
    library.handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library.handle_ == nullptr) {
        const char* why = dlerror();
        library.error_ = why != nullptr ? why : "cannot load " + path;
    }
    return library;
}

void* SharedLibrary::symbol(const char* name) const {
    if (handle_ == nullptr || name == nullptr) return nullptr;
    return dlsym(handle_, name);
}

// Clearing the handle makes a second call do nothing, and symbol() returns null from then on.
void SharedLibrary::close() {
    if (handle_ != nullptr) {
        dlclose(handle_);
        handle_ = nullptr;
    }
}

} // namespace platform
