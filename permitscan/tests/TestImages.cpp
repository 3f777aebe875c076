/*
 * Prepares the images the permit tests work on, in two memory layouts. HostBitmap leaves headers,
 * palette and row order to DibBitmap::from and settles only how colour becomes grey beforehand.
 * GreyBuffer lays out its own padded bottom-up rows and shows them through a view into its
 * storage. Both turn colour into grey with permitscan::greyOf, so their grey levels agree.
 */
#include "TestImages.h"

#include <cstdlib>
#include <cstring>

namespace permitscan_testing {

void put16(std::uint8_t* p, std::uint16_t value) {
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
}

void put32(std::uint8_t* p, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::size_t HostBitmap::rowBytes() const {
    const auto width = static_cast<std::size_t>(get32(infoHeader.data() + 4));
    const std::size_t bitCount = infoHeader[14];
    // Rounds the row up to whole 32-bit words: 10 pixels at 24 bits are 240 bits, (240 + 31) / 32
    // gives 8 words, so 32 bytes.
    return (width * bitCount + 31) / 32 * 4;
}

HostBitmap HostBitmap::blank(int width, int height, int bitCount) {
    return {platform::DibBitmap::from(platform::Image::blank(width, height, platform::PixelFormat::Grey8, 0), bitCount)};
}

HostBitmap HostBitmap::from(const platform::Image& image, int bitCount) {
    // These cases need no colour-to-grey step. Other colour images are converted below, because
    // DibBitmap::from would otherwise apply its own formula through toGrey.
    if (bitCount == 24 || image.format == platform::PixelFormat::Grey8) return {platform::DibBitmap::from(image, bitCount)};
    // Colour below 24 bits: grey by the reader's own conversion.
    platform::Image grey = platform::Image::blank(image.width, image.height, platform::PixelFormat::Grey8);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* p = image.row(y) + 3 * x;
            grey.row(y)[x] = permitscan::greyOf(p[0], p[1], p[2]);
        }
    return {platform::DibBitmap::from(grey, bitCount)};
}

GreyBuffer::GreyBuffer(int width, int height, std::uint8_t value) {
    view.width = width;
    view.height = height;
    view.stride = (static_cast<std::size_t>(width) + 3) / 4 * 4;
    bits.assign(view.stride * static_cast<std::size_t>(height), value);
    // The view points into bits, so it is set after the allocation, and bits must not be resized
    // afterwards. A copied object would still view the original's storage.
    view.bits = bits.data();
}

GreyBuffer::GreyBuffer(const platform::Image& image) : GreyBuffer(image.width, image.height, 0) {
    const bool colour = image.format == platform::PixelFormat::Bgr24;
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* from = image.row(y);
        for (int x = 0; x < image.width; ++x)
            at(x, y) = colour ? permitscan::greyOf(from[3 * x], from[3 * x + 1], from[3 * x + 2]) : from[x];
    }
}

std::uint8_t& GreyBuffer::at(int x, int y) {
    // Flips the row: with height 3, y = 0 lands in stored row 2, the last one.
    return bits[view.stride * static_cast<std::size_t>(view.height - 1 - y) + static_cast<std::size_t>(x)];
}

platform::Image cropped(const platform::Image& image, int width, int height) {
    platform::Image out = platform::Image::blank(width, height, image.format);
    // Copies the left part of each row. The requested size must not exceed the image's, or the
    // reads run past its pixels.
    for (int y = 0; y < height; ++y) std::memcpy(out.row(y), image.row(y), out.rowBytes());
    return out;
}

std::optional<platform::Image> referenceRender(const std::string& side) {
    const char* root = std::getenv("CARDSCAN_SOURCE_DIR");
    if (root == nullptr) return std::nullopt;
    return platform::readImageFile(std::string(root) + "/data/reference/" + side + ".png");
}

} // namespace permitscan_testing
