/*
 * Binds a chip-reader library at run time and reads one card through it. load must succeed before
 * readChip, which calls the bound function pointers without checking them. A read opens the port,
 * authenticates, has the library read the content, and then collects text fields, fingerprint and
 * photo. The photo comes back as a file in the read's private work folder, so it is loaded into
 * memory before that folder goes.
 */
#include "ChipReaderJob.h"

#include "ScanJob.h"

#include "platform/FileSystem.h"
#include "platform/Gbk.h"
#include "platform/SharedLibrary.h"

namespace service {

bool ChipReaderLibrary::load(const std::string& folder, std::string& error) {
    if (loaded_) return true;
    std::string path = platform::joinPath(folder, CARDSCAN_LIBRARY_FILE("QF305DLL"));
    // Installed, the reader's folder holds the library under its versioned name.
    if (!platform::fileExists(path) && platform::fileExists(path + ".1")) path += ".1";
    platform::SharedLibrary library = platform::SharedLibrary::open(path);
    if (!library.loaded()) {
        error = library.error();
        return false;
    }
    // After the first missing function the remaining binds are skipped, so the error names that
    // first one.
    bool complete = true;
    auto bindOne = [&](auto& function, const char* name) {
        if (!complete) return;
        function = library.bind<std::remove_reference_t<decltype(function)>>(name);
        if (function == nullptr) {
            error = path + " lacks " + name;
            complete = false;
        }
    };
// Each entry of the list becomes a call such as bindOne(ZOLT_GetName, "ZOLT_GetName"), so member
// and exported name cannot differ.
#define SERVICE_READER_FUNCTION(name) bindOne(name, #name);
#include "ChipReaderFunctions.inc"
#undef SERVICE_READER_FUNCTION
    if (!complete) return false;
    // The handle is a local variable, while the bound pointers are used long after this returns.
    // loaded_ is set last, so a load that failed halfway can be tried again.
    library.keepLoaded();
    path_ = path;
    folder_ = platform::parentFolder(path);
    loaded_ = true;
    return true;
}

namespace {

using Getter = int(CARDSCAN_CALL*)(char*, int);

// The getter's result is ignored: the buffer starts zeroed, so a getter that writes nothing yields
// an empty text.
std::string getText(Getter getter) {
    char buffer[256] = {};
    getter(buffer, sizeof buffer);
    return fieldText(buffer, sizeof buffer);
}

} // namespace

ChipReadResult readChip(const ChipReaderLibrary& l, int port, ImageFormat photoFormat) {
    ChipReadResult result;
    // A port that did not open is not closed; every path after this one runs down to
    // ZOLT_CloseComm.
    if ((result.code = l.ZOLT_InitComm(port)) != 0) return result;
    PrivateWorkFolder work;
    // Folders cross the library's boundary as GBK text ending in '/'; a path that GBK cannot say
    // (the work folder is chosen so that it can) would reach the library as another path.
    const std::string photoPath = work.path() + "/photo.bmp";
    const auto workGbk = platform::gbkPath(work.path() + "/");
    const auto libraryGbk = platform::gbkPath(l.folder() + "/");
    const auto photoGbk = platform::gbkPath(photoPath);
    if (work.path().empty() || !workGbk || !libraryGbk || !photoGbk) {
        result.code = 144;
    } else if ((result.code = l.ZOLT_Authenticate()) == 0 && (result.code = l.ZOLT_ReadContentNet(workGbk->c_str())) == 0) {
        char type[2] = {};
        l.ZOLT_GetidCardType(type, sizeof type);
        // Anything but 'I' or 'J', including a type left at zero, counts as "resident".
        result.cardType = type[0] == 'I' ? "foreign" : type[0] == 'J' ? "residence" : "resident";
        Fields& f = result.fields;
        f.emplace_back("name", getText(l.ZOLT_GetName));
        f.emplace_back("sex", getText(l.ZOLT_GetSex));
        f.emplace_back("nation", getText(l.ZOLT_GetNation));
        f.emplace_back("birthDate", getText(l.ZOLT_GetBirth));
        f.emplace_back("address", getText(l.ZOLT_GetAddress));
        f.emplace_back("idNumber", getText(l.ZOLT_GetID));
        f.emplace_back("authority", getText(l.ZOLT_GetDepartment));
        f.emplace_back("validFrom", getText(l.ZOLT_GetISSUE));
        f.emplace_back("validTo", getText(l.ZOLT_GetEXPIRES));
        f.emplace_back("newAddress", getText(l.ZOLT_GetNewAddress));
        if (result.cardType == "residence") {
            f.emplace_back("passNumber", getText(l.ZOLT_GetidCardNumber));
            f.emplace_back("issueCount", getText(l.ZOLT_GetidSignedTime));
        }
        unsigned char finger[1024] = {};
        // The whole buffer is converted, giving 2048 digits. A failed fingerprint or photo leaves
        // its member empty and the code at 0, so the text fields still count as a successful read.
        if (l.ZOLT_GetFingerData(finger) == 0) result.fingerprint = hexText(finger, sizeof finger);
        if (l.ZOLT_SavePhotoNet(libraryGbk->c_str(), workGbk->c_str(), photoGbk->c_str()) == 0) {
            if (auto bytes = platform::readWholeFile(photoPath, 1u << 20))
                result.photo = captureImage("photo", std::move(*bytes), photoFormat);
        }
    }
    l.ZOLT_CloseComm(port);
    return result;
}

} // namespace service
