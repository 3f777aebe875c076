/*
 * Builds a bottom-up bitmap from a top-down image and can join its four parts into one file. The
 * depth is settled first, because it decides the pixel conversion, the row size and the palette.
 * The headers come last, since their offset and size fields are computed from the finished palette
 * and pixel blocks. The offset holds only for the order in which file() joins the parts.
 */
#include "platform/Dib.h"

#include <cstring>

namespace platform {

namespace {

void put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
// Writes the low half first, giving little-endian bytes whatever the processor's own byte order.
void put32(std::uint8_t* p, std::uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

} // namespace

DibBitmap DibBitmap::from(const Image& source, int bitsPerPixel) {
    int bits = bitsPerPixel;
    if (bits == 0) bits = source.format == PixelFormat::Bgr24 ? 24 : source.sourceBitsPerPixel == 1 ? 1 : 8;
    // Leaves three channels for 24 bits and one for the other depths, which the row copies below
    // depend on.
    const Image image = bits == 24 ? toBgr(source) : toGrey(source);
    DibBitmap dib;
    const auto stride = static_cast<std::size_t>(dibRowBytes(image.width, bits));
    dib.bits.assign(stride * static_cast<std::size_t>(image.height), 0);
    const std::size_t entries = bits == 24 ? 0 : bits == 8 ? 256 : 2;
    for (std::size_t i = 0; i < entries; ++i) {
        // Two entries give levels 0 and 255. With 256 entries the index equals the level, so grey
        // bytes serve as palette indices unchanged.
        const auto level = static_cast<std::uint8_t>(entries == 2 ? i * 255 : i);
        dib.palette.insert(dib.palette.end(), {level, level, level, 0});
    }
    for (int y = 0; y < image.height; ++y) {
        std::uint8_t* row = dib.bits.data() + stride * static_cast<std::size_t>(image.height - 1 - y);
        const std::uint8_t* from = image.row(y);
        if (bits == 1) {
            // The leftmost pixel takes the highest bit: x = 10 sets 0x80 >> 2 = 0x20 in byte 1.
            for (int x = 0; x < image.width; ++x)
                if (from[x] >= 128) row[x / 8] = static_cast<std::uint8_t>(row[x / 8] | (0x80 >> (x % 8)));
        } else {
            // Copies the packed pixels only; the padding up to stride keeps the zeros from assign.
            std::memcpy(row, from, image.rowBytes());
        }
    }
    // Pixels start after both headers and the palette: byte 54 at 24 bits, 1078 at 8 bits, 62 at 1
    // bit.
    const auto offset = static_cast<std::uint32_t>(14 + 40 + dib.palette.size());
    dib.fileHeader.assign(14, 0);
    dib.fileHeader[0] = 'B';
    dib.fileHeader[1] = 'M';
    put32(dib.fileHeader.data() + 2, offset + static_cast<std::uint32_t>(dib.bits.size()));
    put32(dib.fileHeader.data() + 10, offset);
    dib.infoHeader.assign(40, 0);
    put32(dib.infoHeader.data(), 40);
    put32(dib.infoHeader.data() + 4, static_cast<std::uint32_t>(image.width));
    put32(dib.infoHeader.data() + 8, static_cast<std::uint32_t>(image.height));
    put16(dib.infoHeader.data() + 12, 1);
    put16(dib.infoHeader.data() + 14, static_cast<std::uint32_t>(bits));
    put32(dib.infoHeader.data() + 20, static_cast<std::uint32_t>(dib.bits.size()));
    put32(dib.infoHeader.data() + 24, 11811); // 300 dpi in pixels per metre
    put32(dib.infoHeader.data() + 28, 11811);
    put32(dib.infoHeader.data() + 32, static_cast<std::uint32_t>(entries));
    return dib;
}

std::vector<std::uint8_t> DibBitmap::file() const {
    std::vector<std::uint8_t> out;
    out.reserve(fileHeader.size() + infoHeader.size() + palette.size() + bits.size());
    for (const auto* part : {&fileHeader, &infoHeader, &palette, &bits}) out.insert(out.end(), part->begin(), part->end());
    return out;
}

} // namespace platform
