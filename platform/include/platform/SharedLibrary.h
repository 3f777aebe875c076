#pragma once
// A shared library loaded by its full path, with functions bound by name. The library stays
// loaded for the life of the object; moving hands the handle on.

#include <string>

// The file of the shared library NAME as the system names it, a string literal:
// CARDSCAN_LIBRARY_FILE("WltRS") is "libWltRS.so" on Linux, "WltRS.dll" on Windows.
#if defined(_WIN32)
#define CARDSCAN_LIBRARY_FILE(name) name ".dll"
#else
#define CARDSCAN_LIBRARY_FILE(name) "lib" name ".so"
#endif

namespace platform {

class SharedLibrary {
public:
    SharedLibrary() = default;
    ~SharedLibrary();
    SharedLibrary(SharedLibrary&& other) noexcept;
    SharedLibrary& operator=(SharedLibrary&& other) noexcept;
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // Loads the library at `path` (no search path is consulted for a name with a '/').
    // On failure the result is not loaded() and error() says why.
    static SharedLibrary open(const std::string& path);

    bool loaded() const { return handle_ != nullptr; }
    const std::string& error() const { return error_; }

    // The address of the exported name, or nullptr.
    void* symbol(const char* name) const;

    // Binds an exported function: `auto f = lib.bind<int (*)(int)>("Name");` gives nullptr when
    // the name is missing.
    template <class Function> Function bind(const char* name) const {
        return reinterpret_cast<Function>(symbol(name));
    }

    void close();
    // Gives up the handle without unloading: the library then stays loaded for the life of the
    // process, whatever happens to this object.
    void keepLoaded() { handle_ = nullptr; }

private:
    void* handle_ = nullptr;
    std::string error_;
};

} // namespace platform
