#include "GreyImage.h"

#include <platform/CpuClones.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace permitscan {

namespace {

constexpr std::size_t kFileHeaderBytes = 14;
constexpr std::size_t kInfoHeaderBytes = 40;
constexpr std::size_t kPaletteBytes = 256 * 4;
constexpr std::size_t kPixelOffset = kFileHeaderBytes + kInfoHeaderBytes + kPaletteBytes; // 1078

std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

// Rows larger than this are refused: no card scan comes near it, and every size computation below
// stays far from overflow.
constexpr std::uint64_t kMaxPixelBytes = std::uint64_t{1} << 30;

} // namespace

namespace {

// Size and depth from the info header: a positive width and height (a negative height would be a
// top-down bitmap, which the reader's row order does not allow) and rows that fit in memory.
std::optional<DibInfo> sizeOf(const DibImage& image) {
    DibInfo info;
    info.width = static_cast<std::int32_t>(le32(image.infoHeader + 4));
    info.height = static_cast<std::int32_t>(le32(image.infoHeader + 8));
    info.bitCount = le16(image.infoHeader + 14);
    if (info.width <= 0 || info.height <= 0) return std::nullopt;
    const std::uint64_t rowBytes = (static_cast<std::uint64_t>(info.width) * static_cast<std::uint64_t>(info.bitCount) + 31) / 32 * 4;
    const std::uint64_t greyRowBytes = (static_cast<std::uint64_t>(info.width) + 3) / 4 * 4;
    if (std::max(rowBytes, greyRowBytes) * static_cast<std::uint64_t>(info.height) > kMaxPixelBytes) return std::nullopt;
    info.rowBytes = static_cast<std::size_t>(rowBytes);
    return info;
}

} // namespace

std::optional<DibInfo> readDibInfo(const DibImage& image) {
    if (image.fileHeader == nullptr || image.infoHeader == nullptr || image.bits == nullptr) return std::nullopt;
    if (image.fileHeader[0] != 'B' || image.fileHeader[1] != 'M') return std::nullopt;
    if (le32(image.infoHeader) != kInfoHeaderBytes) return std::nullopt;
    const int bitCount = le16(image.infoHeader + 14);
    if (bitCount != 1 && bitCount != 8 && bitCount != 24) return std::nullopt;
    if (bitCount != 24 && image.palette == nullptr) return std::nullopt;
    return sizeOf(image);
}

int statedBitCount(const DibImage& image) { return image.infoHeader == nullptr ? -1 : le16(image.infoHeader + 14); }

std::optional<DibInfo> readGreyInfo(const DibImage& image) {
    if (image.infoHeader == nullptr || image.bits == nullptr || statedBitCount(image) != 8) return std::nullopt;
    return sizeOf(image);
}

const GreyTables& greyTables() {
    static const GreyTables tables = [] {
        GreyTables t{};
        for (unsigned v = 0; v < 256; ++v) {
            t.red[v] = static_cast<std::uint32_t>(v * 0.299 * 1024 + 0.5);
            t.green[v] = static_cast<std::uint32_t>(v * 0.587 * 1024 + 0.5);
            t.blue[v] = static_cast<std::uint32_t>(v * 0.114 * 1024 + 0.5);
        }
        return t;
    }();
    return tables;
}

namespace {

// Each table's entries by a multiplication and a shift: T[v] = (v factor + offset) >> 12 for every
// v, checked here at compile time against floor((v w 1024 + 500) / 1000), the tables' exact value
// (w the weight in thousandths). Vector lanes compute that for many pixels at once, where table
// look-ups would need gathers.
struct GreyWeight {
    std::uint32_t factor, offset, thousandths;
};
constexpr GreyWeight kRedWeight{1254097, 2026, 299}, kGreenWeight{2462057, 1972, 587}, kBlueWeight{478151, 2001, 114};

constexpr bool sameAsTable(GreyWeight w) {
    for (std::uint32_t v = 0; v < 256; ++v)
        if ((v * w.factor + w.offset) >> 12 != (v * w.thousandths * 1024 + 500) / 1000) return false;
    return true;
}
static_assert(sameAsTable(kRedWeight) && sameAsTable(kGreenWeight) && sameAsTable(kBlueWeight));

constexpr std::uint32_t weighted(std::uint32_t v, GreyWeight w) { return (v * w.factor + w.offset) >> 12; }

// One row of 24-bit pixels (blue, green, red) in grey, (TR[r] + TG[g] + TB[b]) >> 10.
CARDSCAN_AVX2_CLONES void greyRow(std::uint8_t* __restrict to, const std::uint8_t* __restrict from, std::int32_t width) {
    for (std::int32_t x = 0; x < width; ++x)
        to[x] = static_cast<std::uint8_t>(
            (weighted(from[3 * x + 2], kRedWeight) + weighted(from[3 * x + 1], kGreenWeight) + weighted(from[3 * x], kBlueWeight)) >> 10);
}

} // namespace

GreyCopyStatus GreyCopy::make(const DibImage& source, GreyCopy& out) {
    const auto info = readDibInfo(source);
    if (!info) return GreyCopyStatus::InvalidDescriptor;
    const std::size_t rowBytes = (static_cast<std::size_t>(info->width) + 3) / 4 * 4;
    const std::size_t imageBytes = rowBytes * static_cast<std::size_t>(info->height);
    auto* block = static_cast<std::uint8_t*>(std::calloc(kPixelOffset + imageBytes, 1));
    if (block == nullptr) return GreyCopyStatus::NoMemory;
    out.block_.reset(block);

    std::uint8_t* file = block;
    std::uint8_t* header = block + kFileHeaderBytes;
    std::uint8_t* palette = header + kInfoHeaderBytes;
    std::uint8_t* bits = block + kPixelOffset;
    file[0] = 'B';
    file[1] = 'M';
    put32(file + 2, static_cast<std::uint32_t>(imageBytes + kPixelOffset));
    put32(file + 10, static_cast<std::uint32_t>(kPixelOffset));
    put32(header, kInfoHeaderBytes);
    put32(header + 4, static_cast<std::uint32_t>(info->width));
    put32(header + 8, static_cast<std::uint32_t>(info->height));
    put16(header + 12, 1);
    put16(header + 14, 8);
    put32(header + 20, static_cast<std::uint32_t>(imageBytes));
    if (info->bitCount == 8) {
        // Only the entries the header declares (0 declares all 256): a shorter colour table is
        // legal, and the caller's block may end with it.
        std::uint32_t declared = le32(source.infoHeader + 32);
        if (declared == 0 || declared > 256) declared = 256;
        std::memcpy(palette, source.palette, 4 * static_cast<std::size_t>(declared));
    } else {
        for (int i = 0; i < 256; ++i) {
            palette[4 * i] = palette[4 * i + 1] = palette[4 * i + 2] = static_cast<std::uint8_t>(i);
        }
    }

    // Rows keep their stored (bottom-up) order.
    for (std::int32_t y = 0; y < info->height; ++y) {
        const std::uint8_t* from = source.bits + info->rowBytes * static_cast<std::size_t>(y);
        std::uint8_t* to = bits + rowBytes * static_cast<std::size_t>(y);
        switch (info->bitCount) {
        case 8:
            std::memcpy(to, from, static_cast<std::size_t>(info->width));
            break;
        case 1: // by the bits alone, whatever the palette says
            for (std::int32_t x = 0; x < info->width; ++x) to[x] = (from[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
            break;
        default:
            greyRow(to, from, info->width);
            break;
        }
    }
    out.info_ = {info->width, info->height, 8, rowBytes};
    out.descriptor_ = {file, header, palette, bits};
    return GreyCopyStatus::Ok;
}

bool extractRegion(const GreyView& image, const Rect& r, std::uint8_t* out) {
    if (r.x < 0 || r.y < 0 || r.width <= 0 || r.height <= 0) return false;
    if (static_cast<std::int64_t>(r.x) + r.width >= image.width || static_cast<std::int64_t>(r.y) + r.height >= image.height) return false;
    for (int row = 0; row < r.height; ++row) {
        const std::size_t stored = static_cast<std::size_t>(image.height - r.y - r.height + (r.height - 1 - row));
        std::memcpy(out + static_cast<std::size_t>(row) * static_cast<std::size_t>(r.width),
                    image.bits + stored * image.stride + static_cast<std::size_t>(r.x), static_cast<std::size_t>(r.width));
    }
    return true;
}

} // namespace permitscan
