#pragma once
// The program's folders and settings files, and the settings record that the window, the scan
// worker and the settings dialog share.
#include <string>

namespace demo {

// Where everything lives, all derived from the program folder (the executable's folder).
struct DemoPaths {
    std::string programFolder;
    std::string demoIni;       // programFolder/demo.ini
    std::string configureIni;  // programFolder/Lib/Configure.ini
    std::string imagesFolder;  // programFolder/Images
    std::string sdkLibrary;    // programFolder/Lib/libKV27DLL.so

    static DemoPaths forProgramFolder(const std::string& folder);
};

// The program-wide settings; initial values are those in force before any file is read.
struct DemoSettings {
    int Read2IDInfo = 1;
    int PassoportRec = 0;
    int ActionAfterScan = 0;
    int Language = 0;
    int ScanIntervalTime = 0;
    int FileFormat = 0;
    int ScanNum = 60;
};

// Reads "Read2IDInfo", "PassoportRec", "ActionAfterScan", "Language" and "ScanIntervalTime" of
// demo.ini section "config" into the record (missing file or key: the defaults).
void readStartupSettings(DemoSettings& settings, const std::string& demoIni);

// "DeleteImage" of demo.ini section "config", read when the program is asked to close.
bool deleteImagesAtExit(const std::string& demoIni);

// "Device%d" for a device number.
std::string deviceSection(int device);

// At scan start: "FileFormat" (out of 0..2 gives 0) and "ScanNum" of the device's section of
// Configure.ini, each defaulting to the current value, and "ScanIntervalTime" of demo.ini.
void readScanStartFormat(DemoSettings& settings, const std::string& configureIni, int device);
void readScanInterval(DemoSettings& settings, const std::string& demoIni);

// The scanner keys of a device's section as the settings dialog shows them.
struct DeviceSettings {
    int FileFormat = 0;    // 0 BMP, 1 JPG, 2 PNG
    int ScanIdentity = 1;  // 0/1
    int ScanNum = 60;      // shown without a range check
    int ScanLight = 4;     // 0 red .. 3 white, 4 colour
    int DPI = 2;           // 0: 150, 1: 200, 2: 300
    int MergeImage = 1;    // 0/1
};
DeviceSettings readDeviceSettings(const std::string& configureIni, int device);

// The "ScanNum" text written when the settings dialog is confirmed: at most 7 characters of what
// was typed count; a value above 99999 gives "99999", below 1 (empty included) "1", otherwise the
// text as typed ("007" stays "007").
std::string scanNumToWrite(const std::string& typed);

// The decimal value of a digits-only edit's text, at most maxChars characters of it; 0 when empty.
int editValue(const std::string& typed, std::size_t maxChars);

} // namespace demo
