// Loaded by the shared-library tests.
#include "platform/ModulePath.h"

#include <string>

extern "C" int testModuleAnswer(int x) { return x * 2 + 1; }

extern "C" const char* testModuleFolder() {
    // Static, so the returned pointer stays valid until the next call assigns the string again.
    static std::string folder;
    folder = platform::moduleFolderOf(reinterpret_cast<const void*>(&testModuleAnswer));
    return folder.c_str();
}
