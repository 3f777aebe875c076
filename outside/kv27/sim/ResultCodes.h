#pragma once
// The scanner's result codes and the texts GetLastErrorStr gives for them.

#include <string_view>

namespace kv27 {

enum Code : int {
    kOk = 0,
    kNoDevice = 1,
    kPortError = 2,
    kSettingsFileError = 3,
    kNotInitialised = 4,
    kInvalidArgument = 5,
    kTimeout = 6,
    kCoverOpen = 7,
    kCardJam = 8,
    kOutOfMemory = 9,
    kNoChipData = 10,
    kNoImage = 11,
    kImageProcessingError = 12,
    kOrientationError = 13,
    kPortCloseError = 14,
    kChipDataError = 15,
    kSensorCalibrationError = 16,
    kCisCalibrationError = 18,
    kDeviceFree = 19,
    kFirmwareError = 20,
    kPowerOff = 22,
    kBootMode = 23,
    kEjectButtonUp = 24,
    kRecognitionFailed = 25,
    kHighestCode = 28,
};

// The text of a code (ASCII, so valid GBK); "Unknown error" for a code the scanner does not use.
std::string_view codeText(int code);

} // namespace kv27
