/*
 * Supplies the crop's limits for a scan resolution. readTrimSettings takes the built-in row from
 * defaultSettings and passes each entry as the fallback for its key in the settings file.
 */
#include "TrimSettings.h"

#include "platform/Ini.h"

namespace cardtrim {

bool isSupportedDpi(std::int32_t dpi) {
    return dpi == 100 || dpi == 150 || dpi == 200 || dpi == 300;
}

// The values are positional, in TrimSettings' field order, and deskew keeps its initial 0. Any
// other dpi falls into the 100 dpi row, so isSupportedDpi has to be asked separately.
TrimSettings defaultSettings(std::int32_t dpi) {
    switch (dpi) {
    case 300:
        return {140, 20, 80, 1012, 478, 500};
    case 200:
        return {140, 20, 80, 674, 318, 300};
    case 150:
        return {140, 20, 80, 504, 235, 200};
    default:
        return {140, 20, 80, 337, 159, 150};
    }
}

TrimSettings readTrimSettings(const std::string& path, std::int32_t dpi) {
    const TrimSettings d = defaultSettings(dpi);
    // At 300 dpi the keys become Th300, width300 and so on; SubThreshold and MinThreshold carry no
    // suffix and so apply to every resolution.
    const std::string suffix = std::to_string(dpi);
    TrimSettings s;
    s.threshold = platform::readProfileInt("Threshold", "Th" + suffix, d.threshold, path);
    s.subThreshold = platform::readProfileInt("Threshold", "SubThreshold", d.subThreshold, path);
    s.minThreshold = platform::readProfileInt("Threshold", "MinThreshold", d.minThreshold, path);
    s.cardWidth = platform::readProfileInt("Width", "width" + suffix, d.cardWidth, path);
    s.columnWhitePoint =
        platform::readProfileInt("WhitePoint", "colwhitepoint" + suffix, d.columnWhitePoint, path);
    s.rowWhitePoint = platform::readProfileInt("WhitePoint", "rowwhitepoint" + suffix, d.rowWhitePoint, path);
    s.deskew = platform::readProfileInt("General", "Deskew", 0, path);
    return s;
}

} // namespace cardtrim
