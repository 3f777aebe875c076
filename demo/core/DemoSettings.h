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

// The settings dialog's controls as the operator leaves them when confirming it.
struct SettingDialogEntries {
    int FileFormat = 0;            // list 1038's selection
    int ScanLight = 0;             // list 1023's selection
    bool ScanIdentity = false;     // box 1062
    std::string ScanNum;           // field 1061 as typed
    int DPI = 0;                   // list 1029's selection
    bool MergeImage = false;       // box 1025
    int ActionAfterScan = -1;      // list 1027's selection; -1: none
    bool Read2IDInfo = false;      // box 1046
    bool PassoportRec = false;     // box 1047
    std::string ScanIntervalTime;  // field 1075 as typed
};

// Confirming the settings dialog: writes "FileFormat", "ScanLight", "ScanIdentity", "ScanNum",
// "DPI" and "MergeImage" into the device's section of Configure.ini, in this order and line by
// line, and takes the program's own values into `settings` (an action list without a selection
// keeps the stored action).
void confirmSettingDialog(const SettingDialogEntries& entries, const std::string& configureIni, int device,
                          DemoSettings& settings);

// After a confirmed settings dialog: "Read2IDInfo", "PassoportRec", "ActionAfterScan" and
// "ScanIntervalTime" into demo.ini section "config", in this order.
void writeProgramSettings(const DemoSettings& settings, const std::string& demoIni);

// The "ScanNum" text written when the settings dialog is confirmed: at most 7 characters of what
// was typed count; a value above 99999 gives "99999", below 1 (empty included) "1", otherwise the
// text as typed ("007" stays "007").
std::string scanNumToWrite(const std::string& typed);

// The decimal value of a digits-only edit's text, at most maxChars characters of it; 0 when empty.
int editValue(const std::string& typed, std::size_t maxChars);

} // namespace demo
