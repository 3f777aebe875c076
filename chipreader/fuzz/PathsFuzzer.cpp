// Arbitrary temporary folders, settings files and photo targets: the load-time rules and the
// folder walk stay within their path widths and never plan a folder outside the target's path.
#include "Paths.h"

#include "platform/FileSystem.h"

#include <cstdlib>
#include <filesystem>
#include <string>

using namespace chipreader;

namespace {

const std::string& sandbox() {
    static const std::string folder = [] {
        std::string pattern = platform::tempFolder() + "/chipreader-paths-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        static const std::string removeAtExit = pattern;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(removeAtExit, ignored);
        });
        platform::createFolder(pattern + "/module");
        platform::createFolder(pattern + "/Local");
        return pattern;
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    std::size_t split = input.find('\n');
    std::string first = input.substr(0, split);
    std::string rest = split == std::string::npos ? std::string() : input.substr(split + 1);

    // The log folder rule on any temporary folder text.
    std::string logFolder = logFolderBesideTemp(first);
    if (logFolder.size() >= kLogFolderWidth) std::abort();
    if (!logFolder.empty() && !logFolder.ends_with("/QF-305/")) std::abort();

    // Any settings file: the load-time rules read it; the log folder beside a sandboxed
    // temporary folder is the only folder that may be created.
    platform::writeWholeFile(sandbox() + "/module/config.ini", rest.data(), rest.size());
    LoadSettings settings = settingsAtLoad(sandbox() + "/module", sandbox() + "/Local/Temp");
    if (settings.logFolder != sandbox() + "/module/") std::abort();

    // The walk over any target: only prefixes of the target, ending before one of its '/'.
    auto folders = foldersToCreate(first, [](const std::string& p) { return p.size() % 3 == 0; });
    for (const std::string& folder : folders) {
        if (first.compare(0, folder.size(), folder) != 0 || first[folder.size()] != '/') std::abort();
    }
    std::string path = pathWithin(first, rest, kWorkPathWidth);
    if (path.size() >= kWorkPathWidth) std::abort();
    return 0;
}
