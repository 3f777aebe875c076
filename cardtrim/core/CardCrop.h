#pragma once
// One crop call from the arguments to the written-back sizes: the checks, the settings, the two
// mask passes and the edge scans, the line segment detector on byte 0 of the whole image, the
// right edge, and the crop moved to the start of the caller's buffer. With the settings' deskew
// on, a skewed card is first turned upright (Deskew.h).

#include "EdgeSearch.h"
#include "TrimSettings.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace cardtrim {

inline constexpr std::int32_t kCropOk = 1;
inline constexpr std::int32_t kCropFailed = -1;

// The fewest rows an image may have: the top and bottom scans look at 20 rows from each border.
inline constexpr std::int32_t kMinRows = 20;

// Supplies the settings of a resolution; nothing when they cannot be had (the library cannot find
// its own folder). Called once per call, after the argument checks.
using SettingsSource = std::function<std::optional<TrimSettings>(std::int32_t dpi)>;

// What the straightening did, for tools and tests: whether an angle was measured, the angle, and
// whether the image was turned before the crop.
struct DeskewReport {
    bool measured = false;
    double degrees = 0;
    bool turned = false;
};

// The crop. Returns kCropOk with the buffer and the sizes holding the crop, or kCropFailed with
// nothing changed. `found`, when given, receives the rectangle whenever the edge search ran to the
// end (also when the rectangle turned out empty); with the card turned upright the rectangle is
// that of the turned image. `deskewReport`, when given, is written when the settings turn deskew
// on and the angle has been looked for. Throws only std::bad_alloc from the allocation
// of the working buffers (before anything is changed).
std::int32_t cropCard(std::uint8_t* imageData, std::int32_t* imageWidth, std::int32_t* imageHeight,
                      std::int32_t bitCount, std::int32_t dpi, const SettingsSource& settings,
                      CardRect* found = nullptr, DeskewReport* deskewReport = nullptr);

} // namespace cardtrim
