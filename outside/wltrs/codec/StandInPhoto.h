#pragma once
// The compact photo format of the reader simulator's cards ("XP.wlt"), at most 1024 bytes:
//
//   offset 0   "WLT1"
//   offset 4   palette size n, 1..16
//   offset 5   n colours of 3 bytes each: blue, green, red
//   then       runs of one palette colour over the 102 x 126 pixels, row by row from the top:
//              one byte, colour index in the high nibble; a low nibble c of 0..14 is a run of
//              c + 1 pixels, 15 takes the next byte b for a run of 16 + b pixels
//   last 2     checksum: the sum of all bytes before it, modulo 65536, little-endian
//
// The runs must cover the picture exactly; anything else is a corrupt file.

#include "platform/Image.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace wltrs {

inline constexpr int kPhotoWidth = 102;
inline constexpr int kPhotoHeight = 126;
inline constexpr std::size_t kMaxPhotoFileSize = 1024;
inline constexpr std::size_t kMaxPaletteSize = 16;

using Colour = std::array<std::uint8_t, 3>; // blue, green, red

// A picture as palette indices, kPhotoWidth x kPhotoHeight, top row first.
struct IndexedPhoto {
    std::vector<Colour> palette;
    std::vector<std::uint8_t> indices;
};

// The file bytes, or nothing when the picture is malformed or does not fit in 1024 bytes.
std::optional<std::vector<std::uint8_t>> encodePhoto(const IndexedPhoto& photo);

// The picture as a 24-bit image, or nothing for a corrupt file.
std::optional<platform::Image> decodePhoto(std::span<const std::uint8_t> file);

} // namespace wltrs
