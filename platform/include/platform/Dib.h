#pragma once
// A device-independent bitmap in memory, in its four parts: file header, info header, palette and
// bottom-up pixel rows padded to 4 bytes, as host programs hand images to the libraries.

#include "platform/Image.h"

#include <cstdint>
#include <vector>

namespace platform {

struct DibBitmap {
    std::vector<std::uint8_t> fileHeader;  // 14 bytes
    std::vector<std::uint8_t> infoHeader;  // 40 bytes
    std::vector<std::uint8_t> palette;     // 4 bytes an entry: 2 for 1 bit, 256 for 8 bits, none for 24
    std::vector<std::uint8_t> bits;

    // The image at 1, 8 or 24 bits per pixel (0: 24 for colour, 1 for a black-and-white source,
    // else 8). 1-bit pixels are set where the grey level is 128 or more (palette: black, white);
    // 8-bit images get a grey palette; colour becomes grey by luminance below 24 bits.
    static DibBitmap from(const Image& image, int bitsPerPixel = 0);

    // The whole file: the four parts one after the other.
    std::vector<std::uint8_t> file() const;
};

} // namespace platform
