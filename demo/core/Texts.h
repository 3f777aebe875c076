#pragma once
// Every text the program shows in both languages, and the scanner codes' texts (from the SDK
// binding's table). The language is chosen once at start-up; texts that exist in one language
// only are written where they are used.
#include <string>

namespace demo {

enum class Language { Chinese, English };

// `Language` setting: 0 selects Chinese, any other value English.
constexpr Language languageFromSetting(int value) { return value == 0 ? Language::Chinese : Language::English; }

enum class Text {
    // status line
    Welcome, NoDevice, GetDeviceOk, StartScanFailed, StartScanOk, ScanFinished, TimeoutRetain, DeviceError,
    StartScanCard, ReadingCardInfo, ReadingImage, BackingCard, ScanImageOk, CardTakenAway, ScanThreadOn,
    OpenPortFailed, FwVersionFailed, CurrentFwVersion, FwDownloadFinished, CisCalibrateOk, SensorCalibrateOk,
    WaitForFirmwareUpdate, FileNotPassable,
    // main window captions
    GroupScanImage, LabelSwitch, GroupCardInfo, GroupHkCard, GroupTwCard, ButtonCtrlVersion, ButtonInputCode,
    ButtonValidation, GroupScan, ButtonEnumerate, ButtonSettings, ButtonStartScan, ButtonStopScan,
    ButtonClearInfo, GroupMaintain, ButtonCisCalibrate, ButtonSensorCalibrate, ButtonFwUpdate, ButtonExit,
    // settings dialog
    LabelImageFormat, LabelScanLight, LabelAfterScan, LabelResolution, LabelScanTimes, CheckReadCardInfo,
    CheckMerge, ButtonOk, ButtonCancel,
};

// The text in the language, UTF-8.
const char* text(Text id, Language language);

// The scanner code's text in the language; empty for a code without one (17, 21, 26, 27, ...).
std::string codeText(int code, Language language);

// Codes shown with the OK icon; every other code is shown with the error icon.
constexpr bool isOkCode(int code) { return code == 0 || code == 19; }

} // namespace demo
