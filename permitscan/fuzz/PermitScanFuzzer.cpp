// PermitScan with arbitrary descriptors: header fields (type, info size, width, height, bit count),
// palettes present or not, and pixels, for small images and for images just large enough for the
// anchor search, with the anchor pictures pasted in at chosen places so that the field reading
// runs too. The host's side of the contract is kept: every part is as large as its headers say.
// The library is initialised from the folder of this program (the build's bin folder).

#include "AnchorTemplates.h"
#include "PermitScan.h"
#include "platform/ModulePath.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

void put32(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) v[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

struct Bitmap {
    std::vector<std::uint8_t> fileHeader = std::vector<std::uint8_t>(14);
    std::vector<std::uint8_t> infoHeader = std::vector<std::uint8_t>(40);
    std::vector<std::uint8_t> palette;
    std::vector<std::uint8_t> bits;
    bool withPalette = true;

    DibImage descriptor() {
        return {fileHeader.data(), infoHeader.data(), withPalette && !palette.empty() ? palette.data() : nullptr,
                bits.empty() ? nullptr : bits.data()};
    }
};

// Sizes that every descriptor check must refuse whatever the other header fields say.
constexpr std::int32_t kRefusedWidths[] = {0, -1, -684, INT32_MIN, INT32_MAX, 0x40000001};
constexpr std::int32_t kRefusedHeights[] = {0, -1, -151, INT32_MIN, INT32_MAX};

// Input that runs out gives the deepest path: a card-sized 24-bit image on a white ground with the
// preferred anchor pasted at its place, so that the mutations start from images that are read.
Bitmap makeBitmap(FuzzedDataProvider& input, int preferredAnchor) {
    Bitmap b;
    const int bitChoice = input.ConsumeIntegralInRange(0, 7);
    const std::uint16_t bitCount = bitChoice < 2 ? 24 : bitChoice < 4 ? 8 : bitChoice < 5 ? 1 : input.ConsumeIntegral<std::uint16_t>();
    const bool large = input.ConsumeIntegralInRange(0, 3) != 3;
    std::int32_t width = large ? 1012 - input.ConsumeIntegralInRange(0, 328) : input.ConsumeIntegralInRange(1, 48);
    std::int32_t height = large ? 640 - input.ConsumeIntegralInRange(0, 489) : input.ConsumeIntegralInRange(1, 48);
    bool sizesRefused = false;
    if (input.ConsumeIntegralInRange(0, 15) == 15) {
        width = input.PickValueInArray(kRefusedWidths);
        sizesRefused = true;
    }
    if (input.ConsumeIntegralInRange(0, 15) == 15) {
        height = input.PickValueInArray(kRefusedHeights);
        sizesRefused = true;
    }
    b.fileHeader[0] = 'B';
    b.fileHeader[1] = 'M';
    if (input.ConsumeIntegralInRange(0, 15) == 15) b.fileHeader[input.ConsumeBool() ? 0 : 1] = input.ConsumeIntegral<std::uint8_t>();
    put32(b.infoHeader, 0, input.ConsumeIntegralInRange(0, 15) == 15 ? input.ConsumeIntegral<std::uint32_t>() : 40u);
    put32(b.infoHeader, 4, static_cast<std::uint32_t>(width));
    put32(b.infoHeader, 8, static_cast<std::uint32_t>(height));
    b.infoHeader[12] = 1;
    b.infoHeader[14] = static_cast<std::uint8_t>(bitCount);
    b.infoHeader[15] = static_cast<std::uint8_t>(bitCount >> 8);
    b.palette = input.ConsumeBytes<std::uint8_t>(bitCount == 1 ? 8 : 1024);
    b.palette.resize(bitCount == 1 ? 8 : 1024, 0x80);
    b.withPalette = input.ConsumeIntegralInRange(0, 15) != 15;
    if (sizesRefused || (bitCount != 1 && bitCount != 8 && bitCount != 24)) {
        b.bits.assign(16, 0); // never read: the descriptor is refused
        return b;
    }

    // Rows as the headers say.
    const std::size_t rowBytes = (static_cast<std::size_t>(width) * bitCount + 31) / 32 * 4;
    b.bits.assign(rowBytes * static_cast<std::size_t>(height), 0);
    const std::vector<std::uint8_t> pattern = input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange<std::size_t>(0, 64));
    const auto ground = static_cast<std::uint8_t>(255 - input.ConsumeIntegral<std::uint8_t>());
    for (std::size_t i = 0; i < b.bits.size(); ++i) b.bits[i] = pattern.empty() ? ground : pattern[i % pattern.size()];

    // Anchor pictures pasted in, shifted from their places by a few pixels.
    const int pastes = 2 - input.ConsumeIntegralInRange(0, 2);
    for (int p = 0; p < pastes; ++p) {
        const auto index = static_cast<std::size_t>(preferredAnchor + input.ConsumeIntegralInRange(0, 3)) % 4;
        const permitscan::AnchorTemplate& a = permitscan::anchorTemplates()[index];
        const int sx = input.ConsumeIntegralInRange(0, 40), sy = input.ConsumeIntegralInRange(0, 40);
        const int x0 = a.expectedX + (sx <= 20 ? sx : 20 - sx), y0 = a.expectedY + (sy <= 20 ? sy : 20 - sy);
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x) {
                const int px = x0 + x, py = y0 + y;
                if (px < 0 || py < 0 || px >= width || py >= height) continue;
                const std::uint8_t grey = a.pixels[y * a.width + x];
                std::uint8_t* row = b.bits.data() + rowBytes * static_cast<std::size_t>(height - 1 - py);
                if (bitCount == 24) row[3 * px] = row[3 * px + 1] = row[3 * px + 2] = grey;
                else if (bitCount == 8) row[px] = grey;
                else if (grey >= 128) row[px / 8] = static_cast<std::uint8_t>(row[px / 8] | (0x80 >> (px % 8)));
                else row[px / 8] = static_cast<std::uint8_t>(row[px / 8] & ~(0x80 >> (px % 8)));
            }
    }
    return b;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::string folder = platform::programFolder();
    if (InitPermitScan(folder.c_str()) != PERMITSCAN_INIT_OK) {
        std::fprintf(stderr, "PermitScan fuzzer: cannot initialise from %s\n", folder.c_str());
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    Bitmap first = makeBitmap(input, 0), second = makeBitmap(input, 1);
    DibImage image1 = first.descriptor(), image2 = second.descriptor();
    std::int32_t anchorIndex = -7, anchorSide = -7;
    PermitResult result{};
    const int code = PermitScan(&image1, &image2, &anchorIndex, &anchorSide, &result);
    require(code == 0 || code == 3 || code == 4 || code == 5 || code == 6 || code == 7 || code == 17);
    if (code == 3 || code == 4 || code == 5) require(result.fields == nullptr);
    if (code == 5) require(anchorIndex == 1 || anchorIndex == 3);
    if (code == 0) require(anchorIndex == 0 || anchorIndex == 2);
    if (result.fields != nullptr) {
        require(result.fieldCount == (anchorIndex == 0 ? 3 : 4));
        require(result.failedField >= -1 && result.failedField < result.fieldCount);
        require((code == 0) == (result.failedField == -1));
        for (int f = 0; f < result.fieldCount; ++f) require(result.fields[f].textLength >= 0 && result.fields[f].textLength <= 260);
    }
    ReleaseOCRResult(&result);
    require(result.fields == nullptr);
    return 0;
}
