#pragma once
// Images for the permit reader's tests: bitmaps in the four parts a host program hands over, grey
// bottom-up views for the core, and the reference renders of the two permits.

#include "GreyImage.h"
#include "PermitScan.h"
#include "platform/Dib.h"
#include "platform/Image.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace permitscan_testing {

// A host bitmap: the four parts of a DibImage in separate blocks, bottom row first.
struct HostBitmap : platform::DibBitmap {
    DibImage descriptor() {
        return {fileHeader.data(), infoHeader.data(), palette.empty() ? nullptr : palette.data(), bits.data()};
    }
    std::size_t rowBytes() const;

    // Headers of a width x height image at bitCount (palette: grey for 8 bits, black and white for
    // 1 bit, none for 24) with all pixel bytes 0.
    static HostBitmap blank(int width, int height, int bitCount);

    // The image (top row first) at 24 bits (grey repeated), 8 bits (grey through the reader's own
    // conversion for colour) or 1 bit (set where the grey level is 128 or more).
    static HostBitmap from(const platform::Image& image, int bitCount);
};

void put16(std::uint8_t* p, std::uint16_t value);
void put32(std::uint8_t* p, std::uint32_t value);
std::uint32_t get32(const std::uint8_t* p);

// An 8-bit grey image in the reader's own row order (bottom row first, rows padded to 4 bytes).
struct GreyBuffer {
    std::vector<std::uint8_t> bits;
    permitscan::GreyView view;

    explicit GreyBuffer(const platform::Image& image); // Grey8 as it is; Bgr24 through greyOf
    GreyBuffer(int width, int height, std::uint8_t value);
    GreyBuffer(const GreyBuffer&) = delete;
    GreyBuffer& operator=(const GreyBuffer&) = delete;

    // Pixel at column x, row y counted from the top.
    std::uint8_t& at(int x, int y);
};

// The top-left width x height part of an image.
platform::Image cropped(const platform::Image& image, int width, int height);

// A reference render of the repository (tw-front, tw-back, hk-front, hk-back), found through
// CARDSCAN_SOURCE_DIR; nothing when the variable or the file is missing.
std::optional<platform::Image> referenceRender(const std::string& side);

} // namespace permitscan_testing
