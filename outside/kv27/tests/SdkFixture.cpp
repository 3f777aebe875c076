/*
 * Gives each test its own copy of the SDK in a temporary folder and calls it through pointers
 * looked up by name. The constructor copies the files, the test then writes its ini files, and
 * load() opens the copy and fills the Sdk table, so scenario text has to be in place before
 * load(). Failures are reported to the caller as names or text, which lets a test skip or fail
 * with a reason. fetchImages() works on any table filled this way.
 */
#include "SdkFixture.h"

#include "platform/FileSystem.h"

namespace kv27test {

// Looks up every name even after one fails, so the result lists all that are missing. An entry
// point added to Sdk needs a line here too; otherwise its pointer stays null and is not reported.
std::vector<std::string> Sdk::bind(const platform::SharedLibrary& library) {
    std::vector<std::string> missing;
    auto one = [&](auto& function, const char* name) {
        // The parameter is a reference to the member, so the reference is stripped to get the
        // pointer type declared from KV27DLL.h.
        function = library.bind<std::remove_reference_t<decltype(function)>>(name);
        if (function == nullptr) missing.push_back(name);
    };
// One token serves as both member and looked-up name, so the two cannot differ in spelling.
#define KV27_BIND(name) one(name, #name)
    KV27_BIND(EnumScannerDevice);
    KV27_BIND(OpenConnection);
    KV27_BIND(CloseConnection);
    KV27_BIND(CheckHaveIdCard);
    KV27_BIND(TakeOutIdCard);
    KV27_BIND(StartScanIdCard);
    KV27_BIND(SavePicToMemory);
    KV27_BIND(SavePicToFile);
    KV27_BIND(SavePicToFileII);
    KV27_BIND(RetainIdCard);
    KV27_BIND(BackIdCard);
    KV27_BIND(BackAndHoldIdCard);
    KV27_BIND(GetID2Info);
    KV27_BIND(GetID2InfoEx);
    KV27_BIND(GetIDInfoForeign);
    KV27_BIND(GetIDCardType);
    KV27_BIND(GetIDInfoGAT);
    KV27_BIND(GetIDCardInfo);
    KV27_BIND(GetLastErrorCode);
    KV27_BIND(GetLastErrorStr);
    KV27_BIND(GetFWVersion);
    KV27_BIND(GetSWVersion);
    KV27_BIND(GetDevStatus);
    KV27_BIND(GetDevStatusEx);
    KV27_BIND(ResetDevice);
    KV27_BIND(SoftResetDevice);
    KV27_BIND(UpdateOnLine);
    KV27_BIND(CISCalibrate);
    KV27_BIND(SensorCalibrate);
    KV27_BIND(SetButtonEnable);
    KV27_BIND(SetAutoFeedEnable);
    KV27_BIND(SetInitFeedMode);
    KV27_BIND(SetHeadFileFormat);
    KV27_BIND(GetID2InfoFromImage);
    KV27_BIND(GetPassportInfoFromImage);
    KV27_BIND(BackIdCardToRerec);
    KV27_BIND(SetIniDPI);
    KV27_BIND(DNCode_CtrlVersion);
    KV27_BIND(DNCode_Input);
    KV27_BIND(DNCode_Validation);
    KV27_BIND(GetReadCardTryTime);
#undef KV27_BIND
    return missing;
}

const std::vector<std::string>& sdkFolderFiles() {
    static const std::vector<std::string> files = {
        CARDSCAN_LIBRARY_FILE("KV27DLL"),   CARDSCAN_LIBRARY_FILE("CardTrim"), CARDSCAN_LIBRARY_FILE("PermitScan"),
        CARDSCAN_LIBRARY_FILE("GlyphSort"), CARDSCAN_LIBRARY_FILE("QrPeek"),   "SegRecog.dat",
        "card-design.json"};
    return files;
}

// A failed copy does not stop the loop: missing_ collects each name, as in "a, b", and complete_
// stays false.
SimulatorFolder::SimulatorFolder(const std::string& binFolder) {
    for (const auto& name : sdkFolderFiles()) {
        if (!platform::copyFileReplacing(platform::joinPath(binFolder, name), folder_.file(name))) {
            complete_ = false;
            missing_ += (missing_.empty() ? "" : ", ") + name;
        }
    }
}

void SimulatorFolder::writeScenario(const std::string& text) const {
    platform::writeWholeFile(file("kv27-sim.ini"), text.data(), text.size());
}

// Optional: a test may load the SDK without writing this file.
void SimulatorFolder::writeConfigure(const std::string& text) const {
    platform::writeWholeFile(file("Configure.ini"), text.data(), text.size());
}

// Opens the library by its path in this folder, so the copy is used and not the built original.
// The error text is set only on failure, and names just the first missing entry point. The
// pointers in sdk_ are usable only while library_ keeps the copy loaded.
bool SimulatorFolder::load(std::string* error) {
    library_ = platform::SharedLibrary::open(file(CARDSCAN_LIBRARY_FILE("KV27DLL")));
    if (!library_.loaded()) {
        *error = library_.error();
        return false;
    }
    const auto missing = sdk_.bind(library_);
    if (!missing.empty()) {
        *error = "missing entry point " + missing.front();
        return false;
    }
    return true;
}

ScannedImages fetchImages(const Sdk& sdk, int dev) {
    ScannedImages images;
    // SavePicToMemory is given no buffer sizes, so both buffers have the full
    // KV27_IMAGE_BUFFER_BYTES.
    std::vector<std::uint8_t> first(KV27_IMAGE_BUFFER_BYTES), second(KV27_IMAGE_BUFFER_BYTES);
    int len1 = 0, len2 = 0;
    images.code = sdk.SavePicToMemory(dev, first.data(), second.data(), &len1, &len2);
    // Only the reported bytes are kept. A length still at 0 leaves its vector empty, as for the
    // second side of a merged scan, and the code is returned for the caller to check.
    if (len1 > 0) images.first.assign(first.begin(), first.begin() + len1);
    if (len2 > 0) images.second.assign(second.begin(), second.begin() + len2);
    return images;
}

} // namespace kv27test
