/*
 * Fills a fresh temporary folder with copies of the SDK files and two ini files, then loads the
 * library from there; a failed folder creation, copy or load leaves a message in error_ instead of
 * throwing.
 */
#include "SdkFolder.h"

#include "platform/FileSystem.h"

#include <cstdlib>
#include <filesystem>

namespace kv27bench {

SdkFolder::SdkFolder(const std::string& binFolder, const std::string& scenario,
                     const std::string& configure) {
    std::string pattern = platform::joinPath(platform::tempFolder(), "kv27-bench-XXXXXX");
    // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        error_ = "cannot make a temporary folder";
        return;
    }
    // Set only once the folder exists: the destructor skips an empty path_, yet still removes a
    // half-filled folder after a failed copy.
    path_ = pattern;
    for (const char* name : {"libKV27DLL.so", "libCardTrim.so", "libPermitScan.so", "libGlyphSort.so",
                             "libQrPeek.so", "SegRecog.dat", "card-design.json"}) {
        if (!platform::copyFileReplacing(platform::joinPath(binFolder, name),
                                         platform::joinPath(path_, name))) {
            error_ = std::string("missing beside the SDK: ") + name;
            return;
        }
    }
    platform::writeWholeFile(platform::joinPath(path_, "kv27-sim.ini"), scenario.data(), scenario.size());
    platform::writeWholeFile(platform::joinPath(path_, "Configure.ini"), configure.data(), configure.size());
    unsetenv("KV27_SIM_CONFIG");
    library_ = platform::SharedLibrary::open(platform::joinPath(path_, "libKV27DLL.so"));
    if (!library_.loaded()) error_ = library_.error();
}

SdkFolder::~SdkFolder() {
    // Closed before its file is deleted below.
    library_.close();
    if (!path_.empty()) {
        // With an error code, remove_all reports filesystem errors there rather than throwing out
        // of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
}

} // namespace kv27bench
