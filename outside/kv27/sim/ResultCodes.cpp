/*
 * Maps a scanner result code to a fixed English text with a single switch and no state. Each
 * returned view refers to a string literal, so it stays valid for the whole run and its data() is
 * NUL-terminated.
 */
#include "ResultCodes.h"

namespace kv27 {

// The parameter is a plain int, so numbers outside the enum can arrive. The gaps in the numbering,
// such as 17, 21 and 26, fall to the default like -1 does, while 28 has a text of its own.
std::string_view codeText(int code) {
    switch (code) {
    case kOk:
        return "Device is OK";
    case kNoDevice:
        return "No device";
    case kPortError:
        return "Port error";
    case kSettingsFileError:
        return "Settings file error";
    case kNotInitialised:
        return "Not initialised";
    case kInvalidArgument:
        return "Invalid argument";
    case kTimeout:
        return "Timeout";
    case kCoverOpen:
        return "Cover open";
    case kCardJam:
        return "Card jam";
    case kOutOfMemory:
        return "Out of memory";
    case kNoChipData:
        return "No ID card chip data";
    case kNoImage:
        return "No image data";
    case kImageProcessingError:
        return "Image processing error";
    case kOrientationError:
        return "Image orientation error";
    case kPortCloseError:
        return "Port close error";
    case kChipDataError:
        return "ID card chip data error";
    case kSensorCalibrationError:
        return "Sensor calibration error";
    case kCisCalibrationError:
        return "CIS calibration error";
    case kDeviceFree:
        return "Device free";
    case kFirmwareError:
        return "Firmware error";
    case kPowerOff:
        return "Power off";
    case kBootMode:
        return "Boot mode";
    case kEjectButtonUp:
        return "Eject button up";
    case kRecognitionFailed:
        return "Recognition failed";
    case kHighestCode:
        return "Highest error code";
    default:
        return "Unknown error";
    }
}

} // namespace kv27
