/*
 * Opens the scanner library and binds its functions, all or none: the pointers are gathered in a
 * temporary object and copied over only when each name was found. Failure texts are cut to the
 * program's message buffer, measured in GBK bytes. The function list is one include file, expanded
 * here once to bind and once to copy.
 */
#include "ScannerSdk.h"

#include "platform/FileSystem.h"
#include "platform/Gbk.h"

#include <cstring>

namespace scannersdk {

namespace {

// The name a missing function is reported under; two keep the names of an older SDK release.
const char* reportedName(const char* name) {
    if (std::strcmp(name, "GetID2Info") == 0) return "GetIDInfo";
    if (std::strcmp(name, "GetID2InfoEx") == 0) return "GetIDInfoEx";
    return name;
}

} // namespace

std::string fitMessageBuffer(const std::string& utf8, std::size_t bytes) {
    if (bytes == 0) return {};
    std::string gbk = platform::utf8ToGbk(utf8);
    // With `bytes` at 256, a GBK text of 255 bytes still fits beside its terminator, while one of
    // 256 is cut to at most 255.
    if (gbk.size() < bytes) return utf8;
    const std::size_t cut = platform::gbkPrefixLength(gbk, bytes - 1);
    return platform::gbkToUtf8(std::string_view(gbk).substr(0, cut));
}

bool ScannerSdk::load(const std::string& libraryPath, std::string& message) {
    if (loaded_) return true;
    constexpr std::size_t kMessageBuffer = 256;
    platform::SharedLibrary library = platform::SharedLibrary::open(libraryPath);
    if (!library.loaded()) {
        const std::string fileName = libraryPath.substr(libraryPath.rfind('/') + 1);
        message = fitMessageBuffer(libraryPath + "\\加载'" + fileName + "'失败!", kMessageBuffer);
        return false;
    }
    ScannerSdk bound;
    bool complete = true;
    auto bindOne = [&](auto& function, const char* name) {
        // After the first missing name the rest are skipped, so the message keeps naming that one.
        if (!complete) return;
        function = library.bind<std::remove_reference_t<decltype(function)>>(name);
        if (function == nullptr) {
            message = fitMessageBuffer(std::string("加载'") + reportedName(name) + "'失败!", kMessageBuffer);
            complete = false;
        }
    };
#define SCANNER_SDK_FUNCTION(name) bindOne(bound.name, #name);
#include "ScannerSdkFunctions.inc"
#undef SCANNER_SDK_FUNCTION
    if (!complete) return false;  // `library` unloads as it goes out of scope
#define SCANNER_SDK_FUNCTION(name) name = bound.name;
#include "ScannerSdkFunctions.inc"
#undef SCANNER_SDK_FUNCTION
    // Must come before `library` goes out of scope, or the copied pointers would lead into
    // unloaded code.
    library.keepLoaded();
    loaded_ = true;
    return true;
}

} // namespace scannersdk
