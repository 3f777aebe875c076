#pragma once
// The crop settings of one scan resolution, from the settings file "IDCardDeskewConfig.ini".

#include <cstdint>
#include <string>

namespace cardtrim {

inline constexpr const char* kSettingsFileName = "IDCardDeskewConfig.ini";

struct TrimSettings {
    std::int32_t threshold;        // fixed binarisation threshold; -1 selects automatic thresholds
    std::int32_t subThreshold;     // subtracted from the background mean in automatic mode
    std::int32_t minThreshold;     // bound of both automatic thresholds
    std::int32_t cardWidth;        // nominal card width, pixels
    std::int32_t columnWhitePoint; // count limit of the left-edge scans
    std::int32_t rowWhitePoint;    // count limit of the top and bottom scans
    std::int32_t deskew = 0;       // 1: a skewed card is turned upright before the crop
};

// 100, 150, 200 and 300 dpi are the resolutions served.
bool isSupportedDpi(std::int32_t dpi);

// The built-in values of a supported resolution (the card width is that of an ID-1 card, the
// column limit about three quarters of its height).
TrimSettings defaultSettings(std::int32_t dpi);

// The values of a supported resolution from the settings file at `path`: [Threshold] Th<dpi>,
// SubThreshold, MinThreshold; [Width] width<dpi>; [WhitePoint] colwhitepoint<dpi>,
// rowwhitepoint<dpi>; [General] Deskew (the same key at every resolution, 0 unless written). A
// missing file or key gives the built-in value.
TrimSettings readTrimSettings(const std::string& path, std::int32_t dpi);

} // namespace cardtrim
