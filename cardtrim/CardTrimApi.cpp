// The exported C face of the crop library: the settings file beside the library itself, and one
// guard that turns anything unexpected into the failure result.

#include "CardTrim.h"

#include "core/CardCrop.h"
#include "core/TrimSettings.h"
#include "platform/FileSystem.h"
#include "platform/ModulePath.h"

namespace {

// The settings of a resolution from "IDCardDeskewConfig.ini" in the folder of this library;
// nothing when the library cannot find its own file. Paths of any length are served.
std::optional<cardtrim::TrimSettings> settingsBesideLibrary(std::int32_t dpi) {
    const std::string folder = platform::moduleFolderOf(reinterpret_cast<const void*>(&CardTrim));
    if (folder.empty()) return std::nullopt;
    return cardtrim::readTrimSettings(platform::joinPath(folder, cardtrim::kSettingsFileName), dpi);
}

} // namespace

extern "C" CARDTRIM_API int32_t CARDSCAN_CALL CardTrim(uint8_t* imageData, int32_t* imageWidth, int32_t* imageHeight,
                                         int32_t bitCount, int32_t /*reserved1*/, int32_t /*reserved2*/,
                                         int32_t /*reserved3*/, int32_t dpi) {
    try {
        return cardtrim::cropCard(imageData, imageWidth, imageHeight, bitCount, dpi, settingsBesideLibrary);
    } catch (...) {
        return cardtrim::kCropFailed;
    }
}
