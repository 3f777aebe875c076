#include "SdkPaths.h"

#include "platform/FileSystem.h"
#include "platform/Gbk.h"

namespace demo {

namespace {

// The file's name, when it has a GBK form; else a plain one.
std::string workName(const std::string& path) {
    // Without a slash rfind gives npos, and adding 1 wraps to 0, so the whole text is the name.
    // Names without a GBK form all become "file" and share one local path, so place one before
    // asking for the next.
    std::string name = path.substr(path.rfind('/') + 1);
    return platform::gbkPath(name) ? name : "file";
}

// The same path in the work folder, GBK and local; empty when there is no work folder.
SdkPath inWorkFolder(const std::string& wanted, const std::string& name, SdkWorkFolder& work) {
    const std::string& folder = work.path();
    if (folder.empty()) return {{}, {}, wanted};
    const std::string local = name.empty() ? folder : platform::joinPath(folder, name);
    const std::optional<std::string> gbk = platform::gbkPath(local);
    if (!gbk) return {{}, {}, wanted};
    return {*gbk, local, wanted};
}

} // namespace

SdkWorkFolder::~SdkWorkFolder() {
    if (!path_.empty()) platform::deleteFolderTree(path_);
}

const std::string& SdkWorkFolder::path() {
    if (!path_.empty()) return path_;
    std::string parent = platform::tempFolder();
    if (!platform::gbkPath(parent)) parent = "/tmp";
    // On failure path_ stays empty, so the next call tries again.
    if (auto made = platform::createPrivateFolder(parent, "KV27DLLDemo_VC-")) path_ = *made;
    return path_;
}

bool SdkPath::moved() const { return !local.empty() && local != wanted; }

SdkPath sdkFileToWrite(const std::string& utf8, SdkWorkFolder& work) {
    if (auto gbk = platform::gbkPath(utf8)) return {*gbk, utf8, utf8};
    return inWorkFolder(utf8, workName(utf8), work);
}

bool placeWritten(const SdkPath& path) {
    if (path.local.empty()) return false;
    if (!path.moved()) return true;
    return platform::moveFileReplacing(path.local, path.wanted);
}

SdkPath sdkFolderToWrite(const std::string& utf8, SdkWorkFolder& work) {
    if (auto gbk = platform::gbkPath(utf8)) return {*gbk, utf8, utf8};
    return inWorkFolder(utf8, {}, work);
}

SdkPath sdkFileToRead(const std::string& utf8, SdkWorkFolder& work) {
    if (auto gbk = platform::gbkPath(utf8)) return {*gbk, utf8, utf8};
    SdkPath copy = inWorkFolder(utf8, workName(utf8), work);
    // A failed copy gives an empty gbk, which callers must check.
    if (copy.gbk.empty() || !platform::copyFileReplacing(utf8, copy.local)) return {{}, {}, utf8};
    return copy;
}

} // namespace demo
