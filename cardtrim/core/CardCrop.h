#pragma once
// One crop call from the arguments to the written-back sizes: the checks, the settings, the two
// mask passes and the edge scans, the line segment detector on byte 0 of the whole image, the
// right edge, and the crop moved to the start of the caller's buffer.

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

// The crop. Returns kCropOk with the buffer and the sizes holding the crop, or kCropFailed with
// nothing changed. `found`, when given, receives the rectangle whenever the edge search ran to the
// end (also when the rectangle turned out empty). Throws only std::bad_alloc from the allocation
// of the working buffers (before anything is changed).
std::int32_t cropCard(std::uint8_t* imageData, std::int32_t* imageWidth, std::int32_t* imageHeight,
                      std::int32_t bitCount, std::int32_t dpi, const SettingsSource& settings,
                      CardRect* found = nullptr);

} // namespace cardtrim
