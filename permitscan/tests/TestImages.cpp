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
    return (width * bitCount + 31) / 32 * 4;
}

HostBitmap HostBitmap::blank(int width, int height, int bitCount) {
    HostBitmap bitmap;
    const std::size_t entries = bitCount == 1 ? 2 : bitCount == 8 ? 256 : 0;
    for (std::size_t i = 0; i < entries; ++i) {
        const auto level = static_cast<std::uint8_t>(entries == 2 ? 255 * i : i);
        bitmap.palette.insert(bitmap.palette.end(), {level, level, level, 0});
    }
    const std::size_t stride = (static_cast<std::size_t>(width) * static_cast<std::size_t>(bitCount) + 31) / 32 * 4;
    bitmap.bits.assign(stride * static_cast<std::size_t>(height), 0);
    const auto offset = static_cast<std::uint32_t>(14 + 40 + bitmap.palette.size());
    bitmap.fileHeader[0] = 'B';
    bitmap.fileHeader[1] = 'M';
    put32(&bitmap.fileHeader[2], offset + static_cast<std::uint32_t>(bitmap.bits.size()));
    put32(&bitmap.fileHeader[10], offset);
    put32(&bitmap.infoHeader[0], 40);
    put32(&bitmap.infoHeader[4], static_cast<std::uint32_t>(width));
    put32(&bitmap.infoHeader[8], static_cast<std::uint32_t>(height));
    put16(&bitmap.infoHeader[12], 1);
    put16(&bitmap.infoHeader[14], static_cast<std::uint16_t>(bitCount));
    put32(&bitmap.infoHeader[20], static_cast<std::uint32_t>(bitmap.bits.size()));
    return bitmap;
}

HostBitmap HostBitmap::from(const platform::Image& image, int bitCount) {
    HostBitmap bitmap = blank(image.width, image.height, bitCount);
    const std::size_t stride = bitmap.rowBytes();
    const bool colour = image.format == platform::PixelFormat::Bgr24;
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* from = image.row(y);
        std::uint8_t* to = bitmap.bits.data() + stride * static_cast<std::size_t>(image.height - 1 - y);
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* p = colour ? from + 3 * x : from + x;
            const std::uint8_t grey = colour ? permitscan::greyOf(p[0], p[1], p[2]) : p[0];
            switch (bitCount) {
            case 24:
                for (int c = 0; c < 3; ++c) to[3 * x + c] = colour ? p[c] : grey;
                break;
            case 8:
                to[x] = grey;
                break;
            default:
                if (grey >= 128) to[x / 8] = static_cast<std::uint8_t>(to[x / 8] | (0x80 >> (x % 8)));
                break;
            }
        }
    }
    return bitmap;
}

GreyBuffer::GreyBuffer(int width, int height, std::uint8_t value) {
    view.width = width;
    view.height = height;
    view.stride = (static_cast<std::size_t>(width) + 3) / 4 * 4;
    bits.assign(view.stride * static_cast<std::size_t>(height), value);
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
    return bits[view.stride * static_cast<std::size_t>(view.height - 1 - y) + static_cast<std::size_t>(x)];
}

platform::Image cropped(const platform::Image& image, int width, int height) {
    platform::Image out = platform::Image::blank(width, height, image.format);
    for (int y = 0; y < height; ++y) std::memcpy(out.row(y), image.row(y), out.rowBytes());
    return out;
}

std::optional<platform::Image> referenceRender(const std::string& side) {
    const char* root = std::getenv("CARDSCAN_SOURCE_DIR");
    if (root == nullptr) return std::nullopt;
    return platform::readImageFile(std::string(root) + "/data/reference/" + side + ".png");
}

} // namespace permitscan_testing
