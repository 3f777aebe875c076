/*
 * Maps the two ini files to the settings records and back, and derives the program's paths from
 * its folder. The program's own choices live in demo.ini under one section, while scanner
 * parameters live in Configure.ini under one section per device. Startup fills the shared record,
 * a scan start refreshes parts of it, and a confirmed dialog writes the device keys at once but
 * changes the program's values in memory; writeProgramSettings must follow for those to reach
 * demo.ini.
 */
#include "DemoSettings.h"

#include "platform/FileSystem.h"
#include "platform/Ini.h"

namespace demo {

namespace {
constexpr const char* kConfig = "config";
}

DemoPaths DemoPaths::forProgramFolder(const std::string& folder) {
    DemoPaths paths;
    paths.programFolder = folder;
    paths.demoIni = platform::joinPath(folder, "demo.ini");
    paths.configureIni = platform::joinPath(folder, "Lib/Configure.ini");
    paths.imagesFolder = platform::joinPath(folder, "Images");
#ifdef _WIN32
    paths.sdkLibrary = platform::joinPath(folder, "Lib/KV27DLL.dll");
#else
    paths.sdkLibrary = platform::joinPath(folder, "Lib/libKV27DLL.so");
#endif
    return paths;
}

// Language is read here but is not among the keys that writeProgramSettings stores, so it changes
// only by editing the file.
void readStartupSettings(DemoSettings& settings, const std::string& demoIni) {
    settings.Read2IDInfo = platform::readProfileInt(kConfig, "Read2IDInfo", 1, demoIni);
    settings.PassoportRec = platform::readProfileInt(kConfig, "PassoportRec", 0, demoIni);
    settings.ActionAfterScan = platform::readProfileInt(kConfig, "ActionAfterScan", 0, demoIni);
    settings.Language = platform::readProfileInt(kConfig, "Language", 0, demoIni);
    settings.ScanIntervalTime = platform::readProfileInt(kConfig, "ScanIntervalTime", 0, demoIni);
}

bool deleteImagesAtExit(const std::string& demoIni) {
    return platform::readProfileInt(kConfig, "DeleteImage", 0, demoIni) != 0;
}

std::string deviceSection(int device) { return "Device" + std::to_string(device); }

void readScanStartFormat(DemoSettings& settings, const std::string& configureIni, int device) {
    const std::string section = deviceSection(device);
    // The present value is the fallback, so a missing key keeps the format in force. A stored
    // value outside 0..2 gives 0, not the earlier format.
    int format = platform::readProfileInt(section, "FileFormat", settings.FileFormat, configureIni);
    settings.FileFormat = (format < 0 || format > 2) ? 0 : format;
    settings.ScanNum = platform::readProfileInt(section, "ScanNum", settings.ScanNum, configureIni);
}

void readScanInterval(DemoSettings& settings, const std::string& demoIni) {
    settings.ScanIntervalTime = platform::readProfileInt(kConfig, "ScanIntervalTime", 0, demoIni);
}

DeviceSettings readDeviceSettings(const std::string& configureIni, int device) {
    const std::string section = deviceSection(device);
    auto inRange = [&](const char* key, int low, int high, int fallback) {
        // A missing key reads as a value outside every range, so it falls back too.
        int value = platform::readProfileInt(section, key, low - 1, configureIni);
        // For ScanLight, with range 0..4, a missing key reads as -1 and a stored 9 is too high;
        // both give the fallback 4.
        return (value < low || value > high) ? fallback : value;
    };
    DeviceSettings device_settings;
    device_settings.FileFormat = inRange("FileFormat", 0, 2, 0);
    device_settings.ScanIdentity = inRange("ScanIdentity", 0, 1, 1);
    device_settings.ScanNum = platform::readProfileInt(section, "ScanNum", 60, configureIni);
    device_settings.ScanLight = inRange("ScanLight", 0, 4, 4);
    device_settings.DPI = inRange("DPI", 0, 2, 2);
    device_settings.MergeImage = inRange("MergeImage", 0, 1, 1);
    return device_settings;
}

std::string scanNumToWrite(const std::string& typed) {
    // The cut comes before the range test: "12345678" counts as 1234567, which is still above
    // 99999 and gives "99999".
    const std::string counted = typed.substr(0, 7);
    int value = editValue(counted, 7);
    if (value > 99999) return "99999";
    if (value < 1) return "1";
    return counted;
}

int editValue(const std::string& typed, std::size_t maxChars) {
    // The view avoids a copy, and a text shorter than maxChars is simply taken whole.
    return platform::parseProfileInt(std::string_view(typed).substr(0, maxChars));
}

// ScanNum goes to the file but not into the shared record, which picks it up when
// readScanStartFormat next runs. FileFormat goes to both.
void confirmSettingDialog(const SettingDialogEntries& entries, const std::string& configureIni, int device,
                          DemoSettings& settings) {
    const std::string section = deviceSection(device);
    platform::writeProfileInt(section, "FileFormat", entries.FileFormat, configureIni);
    platform::writeProfileInt(section, "ScanLight", entries.ScanLight, configureIni);
    platform::writeProfileString(section, "ScanIdentity", entries.ScanIdentity ? "1" : "0", configureIni);
    platform::writeProfileString(section, "ScanNum", scanNumToWrite(entries.ScanNum), configureIni);
    platform::writeProfileInt(section, "DPI", entries.DPI, configureIni);
    platform::writeProfileInt(section, "MergeImage", entries.MergeImage ? 1 : 0, configureIni);
    // An index of -1 means no selection; storing it would put an invalid action into the record
    // and later into demo.ini.
    if (entries.ActionAfterScan >= 0) settings.ActionAfterScan = entries.ActionAfterScan;
    settings.Read2IDInfo = entries.Read2IDInfo ? 1 : 0;
    settings.PassoportRec = entries.PassoportRec ? 1 : 0;
    // Nine digits are at most 999999999, which still fits a 32-bit int.
    settings.ScanIntervalTime = editValue(entries.ScanIntervalTime, 9);
    settings.FileFormat = entries.FileFormat;
}

void writeProgramSettings(const DemoSettings& settings, const std::string& demoIni) {
    platform::writeProfileInt(kConfig, "Read2IDInfo", settings.Read2IDInfo, demoIni);
    platform::writeProfileInt(kConfig, "PassoportRec", settings.PassoportRec, demoIni);
    platform::writeProfileInt(kConfig, "ActionAfterScan", settings.ActionAfterScan, demoIni);
    platform::writeProfileInt(kConfig, "ScanIntervalTime", settings.ScanIntervalTime, demoIni);
}

} // namespace demo
