// Arbitrary sizes, depths, resolutions, settings files and pixels through the crop. The exported
// call runs with the built-in settings (no settings file is written beside the library, which other
// tests share); the pipeline behind it runs with a settings file made of the input, and its deskew
// on when a bit of the input says so. The seed
// corpus (corpus/) keeps the inputs that once took too long: periodic stripes, now stopped by the
// detector's work budget.
#include "CardCrop.h"
#include "CardTrim.h"

#include "platform/FileSystem.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string settingsPath = [] {
        char folder[] = "/tmp/cardtrim-fuzz-XXXXXX";
        if (mkdtemp(folder) == nullptr) std::abort();
        return std::string(folder) + "/IDCardDeskewConfig.ini";
    }();
    if (size < 8) return 0;

    // Sizes up to 400 x 300 (some portrait, some below 20 rows), a depth and a resolution that are
    // usually but not always valid.
    std::int32_t width = (data[0] | (data[1] << 8)) % 401;
    std::int32_t height = (data[2] | (data[3] << 8)) % 301;
    static const std::int32_t depths[] = {24, 24, 24, 32, 8, 0, -24, 25};
    static const std::int32_t resolutions[] = {100, 150, 200, 300, 100, 150, 120, -300};
    const std::int32_t bitCount = depths[data[4] & 7];
    const std::int32_t dpi = resolutions[(data[4] >> 3) & 7];
    const std::size_t settingsLength = data[5] % 160;
    const bool exported = (data[6] & 1) != 0;
    const bool deskew = (data[6] & 2) != 0; // the pipeline with its deskew on, whatever the file says
    data += 8;
    size -= 8;
    const std::size_t take = std::min(settingsLength, size);
    const std::string settings(reinterpret_cast<const char*>(data), take);
    data += take;
    size -= take;

    // The buffer holds the image exactly as the caller promises, so that any read or write past
    // it is caught.
    const std::int64_t stride = (24 * std::int64_t{width} + 31) / 32 * 4;
    std::vector<std::uint8_t> image(static_cast<std::size_t>(stride * height));
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = size ? data[i % size] : 0;
    const std::vector<std::uint8_t> before = image;

    std::int32_t w = width, h = height;
    std::int32_t result;
    if (exported) {
        result = CardTrim(image.data(), &w, &h, bitCount, 0, 0, 0, dpi);
    } else {
        if (!platform::writeWholeFile(settingsPath, settings.data(), settings.size())) std::abort();
        result = cardtrim::cropCard(image.data(), &w, &h, bitCount, dpi, [deskew](std::int32_t d) {
            cardtrim::TrimSettings s = cardtrim::readTrimSettings(settingsPath, d);
            if (deskew) s.deskew = 1;
            return std::optional<cardtrim::TrimSettings>(s);
        });
    }
    if (result == 1) {
        if (w <= 0 || h <= 0 || w > width || h > height) std::abort();
    } else if (result == -1) {
        if (w != width || h != height || image != before) std::abort();
    } else {
        std::abort();
    }
    return 0;
}
