// permitscan: reads a travel permit from images of its two sides with libPermitScan.so.
//   permitscan [--data DIR] [--json] FRONT BACK
// Images are BMP, PNG or JPEG of 1, 8 or 24 bits; they are handed over as bottom-up bitmaps, as a
// host program holds them.

#include "PermitScan.h"

#include "platform/Gbk.h"
#include "platform/Image.h"
#include "platform/ModulePath.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A bitmap in memory in the four parts of a DibImage.
struct HostBitmap {
    std::vector<std::uint8_t> fileHeader = std::vector<std::uint8_t>(14);
    std::vector<std::uint8_t> infoHeader = std::vector<std::uint8_t>(40);
    std::vector<std::uint8_t> palette;
    std::vector<std::uint8_t> bits;
    DibImage descriptor() { return {fileHeader.data(), infoHeader.data(), palette.empty() ? nullptr : palette.data(), bits.data()}; }
};

void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// 24 bits for colour images, 8 bits for grey ones, 1 bit for black-and-white files.
HostBitmap toBitmap(const platform::Image& image) {
    HostBitmap bitmap;
    const int bits = image.sourceBitsPerPixel == 1 ? 1 : image.format == platform::PixelFormat::Bgr24 ? 24 : 8;
    const auto stride = static_cast<std::size_t>(platform::dibRowBytes(image.width, bits));
    bitmap.bits.assign(stride * static_cast<std::size_t>(image.height), 0);
    const std::size_t paletteEntries = bits == 24 ? 0 : bits == 8 ? 256 : 2;
    for (std::size_t i = 0; i < paletteEntries; ++i) {
        const auto level = static_cast<std::uint8_t>(paletteEntries == 2 ? i * 255 : i);
        bitmap.palette.insert(bitmap.palette.end(), {level, level, level, 0});
    }
    for (int y = 0; y < image.height; ++y) {
        std::uint8_t* row = bitmap.bits.data() + stride * static_cast<std::size_t>(image.height - 1 - y);
        const std::uint8_t* from = image.row(y);
        if (bits == 24) std::memcpy(row, from, image.rowBytes());
        else if (bits == 8) std::memcpy(row, from, static_cast<std::size_t>(image.width));
        else
            for (int x = 0; x < image.width; ++x)
                if (from[x] >= 128) row[x / 8] = static_cast<std::uint8_t>(row[x / 8] | (0x80 >> (x % 8)));
    }
    bitmap.fileHeader[0] = 'B';
    bitmap.fileHeader[1] = 'M';
    put32(bitmap.fileHeader.data() + 2, static_cast<std::uint32_t>(54 + bitmap.palette.size() + bitmap.bits.size()));
    put32(bitmap.fileHeader.data() + 10, static_cast<std::uint32_t>(54 + bitmap.palette.size()));
    put32(bitmap.infoHeader.data(), 40);
    put32(bitmap.infoHeader.data() + 4, static_cast<std::uint32_t>(image.width));
    put32(bitmap.infoHeader.data() + 8, static_cast<std::uint32_t>(image.height));
    bitmap.infoHeader[12] = 1;
    bitmap.infoHeader[14] = static_cast<std::uint8_t>(bits);
    put32(bitmap.infoHeader.data() + 20, static_cast<std::uint32_t>(bitmap.bits.size()));
    return bitmap;
}

const char* describe(int code) {
    switch (code) {
    case PERMITSCAN_BAD_ARGUMENT: return "an image is missing";
    case PERMITSCAN_BAD_IMAGE: return "an image is not a 1, 8 or 24-bit bitmap (or both must be 8-bit grey when the first is)";
    case PERMITSCAN_NO_ANCHOR: return "no travel-permit anchor found: not a travel permit, or the card is not in its nominal position";
    case PERMITSCAN_NO_LAYOUT: return "the first image shows the second side of a permit: give the first side first";
    case PERMITSCAN_NO_MEMORY: return "out of memory";
    case PERMITSCAN_OUTSIDE_IMAGE: return "the image is too small for the permit's search windows or fields";
    case PERMITSCAN_FIELD_UNREADABLE: return "a field could not be read";
    case PERMITSCAN_NOT_INITIALISED: return "the library is not initialised";
    default: return "unknown failure";
    }
}

const char* layoutName(int anchorIndex) {
    return anchorIndex == 0 ? "Taiwan residents' travel permit" : anchorIndex == 2 ? "Hong Kong and Macau travel permit" : "none";
}

int usage() {
    std::fprintf(stderr, "usage: permitscan [--data DIR] [--json] FRONT BACK\n"
                         "  Reads a travel permit from images of its first and second side (BMP, PNG or JPEG).\n"
                         "  --data DIR   the folder with libGlyphSort.so, libQrPeek.so and SegRecog.dat\n"
                         "               (default: this program's folder)\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string dataFolder = platform::programFolder();
    bool json = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--data" && i + 1 < argc) dataFolder = argv[++i];
        else if (arg == "--json") json = true;
        else if (!arg.empty() && arg[0] == '-') return usage();
        else files.push_back(arg);
    }
    if (files.size() != 2) return usage();

    HostBitmap bitmaps[2];
    for (int i = 0; i < 2; ++i) {
        std::string error;
        auto image = platform::readImageFile(files[static_cast<std::size_t>(i)], &error);
        if (!image) {
            std::fprintf(stderr, "permitscan: %s\n", error.c_str());
            return 1;
        }
        bitmaps[i] = toBitmap(*image);
    }
    const int init = InitPermitScan(dataFolder.c_str());
    if (init != PERMITSCAN_INIT_OK) {
        std::fprintf(stderr, "permitscan: cannot initialise from %s (libGlyphSort.so, libQrPeek.so or SegRecog.dat missing)\n",
                     dataFolder.c_str());
        return 1;
    }
    DibImage first = bitmaps[0].descriptor(), second = bitmaps[1].descriptor();
    std::int32_t anchorIndex = -1, anchorSide = 0;
    PermitResult result{};
    const int code = PermitScan(&first, &second, &anchorIndex, &anchorSide, &result);

    nlohmann::json out;
    out["code"] = code;
    out["layout"] = layoutName(anchorIndex);
    out["anchorIndex"] = anchorIndex;
    out["anchors"] = {{result.anchor1X, result.anchor1Y}, {result.anchor2X, result.anchor2Y}};
    if (code != PERMITSCAN_OK) out["error"] = describe(code);
    if (result.fields != nullptr) {
        out["failedField"] = result.failedField;
        for (int f = 0; f < result.fieldCount; ++f) {
            const PermitField& field = result.fields[f];
            const std::string raw(field.text, static_cast<std::size_t>(std::clamp(field.textLength, 0, 260)));
            // Text fields are the classifier's one-byte characters; QR fields carry UTF-8.
            out["fields"].push_back({{"source", field.fieldSource}, {"index", field.fieldIndex},
                                     {"text", field.fieldSource == 3 ? raw : platform::gbkToUtf8(raw)}});
        }
    }
    ReleaseOCRResult(&result);
    ReleasePermitScan();

    if (json) {
        std::printf("%s\n", out.dump(1).c_str());
    } else {
        std::printf("layout: %s (anchor %d)\n", layoutName(anchorIndex), anchorIndex);
        std::printf("anchors: image 1 at (%d, %d), image 2 at (%d, %d)\n", result.anchor1X, result.anchor1Y, result.anchor2X,
                    result.anchor2Y);
        if (out.contains("fields"))
            for (const auto& field : out["fields"])
                std::printf("field %d.%d: %s\n", field["source"].get<int>(), field["index"].get<int>(),
                            field["text"].get<std::string>().c_str());
        if (code != PERMITSCAN_OK) std::fprintf(stderr, "permitscan: %s (code %d)\n", describe(code), code);
    }
    return code == PERMITSCAN_OK ? 0 : 1;
}
