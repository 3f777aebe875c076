// permitscan: reads a travel permit from images of its two sides with libPermitScan.so.
//   permitscan [--data DIR] [--json] [--crop DPI] FRONT BACK
// Images are BMP, PNG or JPEG of 1, 8 or 24 bits; they are handed over as bottom-up bitmaps, as a
// host program holds them.

#include "CardTrim.h"
#include "MrzJson.h"
#include "PermitScan.h"

#include "platform/Dib.h"
#include "platform/Gbk.h"
#include "platform/Image.h"
#include "platform/InstallLayout.h"
#include "platform/ModulePath.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// The descriptor only points into the bitmap's own buffers, so the bitmap must outlive it and its
// buffers must not be resized meanwhile. An image without a palette hands over null rather than
// the data pointer of an empty container.
DibImage descriptorOf(platform::DibBitmap& bitmap) {
    return {bitmap.fileHeader.data(), bitmap.infoHeader.data(), bitmap.palette.empty() ? nullptr : bitmap.palette.data(),
            bitmap.bits.data()};
}

// Crops a raw scan to the card with the crop library, as the scanner's host program does.
bool cropToCard(platform::Image& image, int dpi, std::string& error) {
    // CardTrim is told 24 bits below, so images of other depths are converted first. The caller's
    // image stays untouched until the crop has succeeded.
    const platform::Image colour = platform::toBgr(image);
    // DIB rows are padded to a multiple of four bytes: a width of 1001 pixels needs 3003 bytes and
    // takes 3004. The rows are therefore copied one by one at this stride instead of as one block.
    const auto stride = static_cast<std::size_t>(platform::dibRowBytes(colour.width, 24));
    std::vector<std::uint8_t> rows(stride * static_cast<std::size_t>(colour.height), 0);
    for (int y = 0; y < colour.height; ++y) std::memcpy(rows.data() + stride * static_cast<std::size_t>(y), colour.row(y), colour.rowBytes());
    // These go in as the size of the scan and come back as the size of the crop, so nothing after
    // the call may take them for the scan's size.
    std::int32_t width = colour.width, height = colour.height;
    if (CardTrim(rows.data(), &width, &height, 24, 0, 0, 0, dpi) != 1) {
        error = "the card could not be found in the scan";
        return false;
    }
    platform::Image crop = platform::Image::blank(width, height, platform::PixelFormat::Bgr24);
    // The crop is read from the start of the same buffer, with rows padded for the new width. The
    // stride must be computed again: the scan's stride would shear the picture whenever the widths
    // differ.
    const auto cropStride = static_cast<std::size_t>(platform::dibRowBytes(width, 24));
    for (int y = 0; y < height; ++y) std::memcpy(crop.row(y), rows.data() + cropStride * static_cast<std::size_t>(y), crop.rowBytes());
    image = std::move(crop);
    return true;
}

// Meant for failure codes only: PERMITSCAN_OK has no case and would come out as "unknown failure",
// so callers test for it first.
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

// What a field holds, by its source and index.
const char* fieldName(int source, int index) {
    // This check keeps the combined key below unambiguous: without it, source 0 with index 2 would
    // give key 2 and pass for source 1, index 0.
    if (index < 0 || index > 1) return "unknown";
    // Two indices per source make one key: source 1, index 1 gives 3, the machine-readable lines.
    // Key 1 has no case and ends as "unknown".
    switch (source * 2 + index) {
    case 0: return "documentNumber";       // Taiwan permit, first side
    case 2: return "identityNumber";       // its second side: the holder's Taiwan identity number
    case 3: return "machineReadableLines"; // its second side: the three lines run together
    case 4: return "documentNumber";       // Hong Kong and Macau permit, first side
    case 5: return "machineReadableLine";  // its first side: one line
    case 6: return "qrText1";              // its second side: the upper QR code
    case 7: return "qrText2";              // the lower QR code
    default: return "unknown";
    }
}

// These pairs are keys 3 and 5 in fieldName; the two functions must change together.
bool isMachineReadable(int source, int index) { return index == 1 && (source == 1 || source == 2); }

// One line of the interpretation for the text form: the verdict and the fields.
std::string interpretationLine(const nlohmann::json& interpretation) {
    // Null is the interpreter's answer for a length that fits no format. Anything else must hold
    // "format", "valid", "fields" and "corrections", because indexing a const JSON object by a
    // missing key is undefined.
    if (interpretation.is_null()) return "fits no format";
    std::string line = interpretation["format"].get<std::string>() + (interpretation["valid"].get<bool>() ? ", valid" : ", not valid");
    for (const auto& [name, text] : interpretation["fields"].items())
        if (!text.get<std::string>().empty()) line += "; " + name + " " + text.get<std::string>();
    if (!interpretation["corrections"].empty()) line += "; " + std::to_string(interpretation["corrections"].size()) + " corrected";
    return line;
}

// Only anchor indices 0 and 2 name a layout; the starting value -1 in main falls through to
// "none".
const char* layoutName(int anchorIndex) {
    return anchorIndex == 0 ? "Taiwan residents' travel permit" : anchorIndex == 2 ? "Hong Kong and Macau travel permit" : "none";
}

// Returns the exit status, so that main can leave with "return usage()". Status 2 marks a bad
// command line, 1 a failed run.
int usage() {
    std::fprintf(stderr, "usage: permitscan [--data DIR] [--json] [--crop 300] FRONT BACK\n"
                         "  Reads a travel permit from images of its first and second side (BMP, PNG or JPEG).\n"
                         "  --crop 300   the images are raw 300 dpi scans: crop each to the card first\n"
                         "  --data DIR   the folder with libGlyphSort.so, libQrPeek.so and SegRecog.dat\n"
                         "               (default: this program's folder, else the installed one)\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string dataFolder = platform::folderHolding("SegRecog.dat", platform::kPermitFolderFromPrograms);
    bool json = false;
    int cropDpi = 0;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that lacks its value, as in a final "--data", fails this test and drops to the
        // '-' branch below, which prints the usage.
        if (arg == "--data" && i + 1 < argc) dataFolder = argv[++i];
        else if (arg == "--json") json = true;
        else if (arg == "--crop" && i + 1 < argc) {
            // atoi gives 0 for text that is not a number, which the next test refuses. After the
            // loop cropDpi is therefore either 0, meaning no crop, or 300.
            cropDpi = std::atoi(argv[++i]);
            if (cropDpi != 300) {
                std::fprintf(stderr, "permitscan: the permit reader reads 300 dpi images: --crop takes 300\n");
                return 2;
            }
        }
        else if (!arg.empty() && arg[0] == '-') return usage();
        else files.push_back(arg);
    }
    if (files.size() != 2) return usage();

    // Declared outside the loop because the descriptors passed to PermitScan point into these
    // bitmaps.
    platform::DibBitmap bitmaps[2];
    for (int i = 0; i < 2; ++i) {
        std::string error;
        auto image = platform::readImageFile(files[static_cast<std::size_t>(i)], &error);
        if (!image) {
            std::fprintf(stderr, "permitscan: %s\n", error.c_str());
            return 1;
        }
        if (cropDpi != 0 && !cropToCard(*image, cropDpi, error)) {
            std::fprintf(stderr, "permitscan: %s: %s\n", files[static_cast<std::size_t>(i)].c_str(), error.c_str());
            return 1;
        }
        bitmaps[i] = platform::DibBitmap::from(*image);
    }
    // Initialised only after both images have loaded, so the early returns above have nothing to
    // release.
    const int init = InitPermitScan(dataFolder.c_str());
    if (init != PERMITSCAN_INIT_OK) {
        std::fprintf(stderr, "permitscan: cannot initialise from %s (libGlyphSort.so, libQrPeek.so or SegRecog.dat missing)\n",
                     dataFolder.c_str());
        return 1;
    }
    DibImage first = descriptorOf(bitmaps[0]), second = descriptorOf(bitmaps[1]);
    // -1 stands for no anchor, so the layout reads "none" if the scan leaves the index alone.
    std::int32_t anchorIndex = -1, anchorSide = 0;
    // Zeroed so that the null test on fields and the printed anchors have defined values even if
    // the scan fills in nothing.
    PermitResult result{};
    const int code = PermitScan(&first, &second, &anchorIndex, &anchorSide, &result);

    nlohmann::json out;
    out["code"] = code;
    out["layout"] = layoutName(anchorIndex);
    out["anchorIndex"] = anchorIndex;
    // Pairs of numbers become an array of two arrays. The entry below turns into an object because
    // each of its pairs starts with a string.
    out["anchors"] = {{result.anchor1X, result.anchor1Y}, {result.anchor2X, result.anchor2Y}};
    if (code != PERMITSCAN_OK) out["error"] = describe(code);
    // Tested apart from the code, so fields that come with a failure are still reported, along
    // with failedField.
    if (result.fields != nullptr) {
        out["failedField"] = result.failedField;
        for (int f = 0; f < result.fieldCount; ++f) {
            const PermitField& field = result.fields[f];
            // The length is held to 0 to 260 before it is used: -1 gives an empty string and 400
            // gives 260 bytes. The text needs no terminator, since the length is passed.
            const std::string raw(field.text, static_cast<std::size_t>(std::clamp(field.textLength, 0, 260)));
            // Text fields are the classifier's one-byte characters; QR fields carry UTF-8.
            nlohmann::json entry = {{"name", fieldName(field.fieldSource, field.fieldIndex)},
                                     {"source", field.fieldSource}, {"index", field.fieldIndex},
                                     {"text", field.fieldSource == 3 ? raw : platform::gbkToUtf8(raw)}};
            // The machine-readable lines, interpreted by the document's rules beside the text as
            // read (null when their length fits no format).
            if (isMachineReadable(field.fieldSource, field.fieldIndex)) entry["interpretation"] = mrzread::interpretAsJson(raw);
            // The first push_back turns the missing entry into an array. With no fields the key
            // never exists, hence the contains test in the text output.
            out["fields"].push_back(std::move(entry));
        }
    }
    // The field texts have been copied into out by now, so the printing below does not need the
    // library's field memory. The result is released before the library itself.
    ReleaseOCRResult(&result);
    ReleasePermitScan();

    // In JSON form a failure is told by "code" and "error" on standard output; the text form sends
    // it to standard error.
    if (json) {
        std::printf("%s\n", out.dump(1).c_str());
    } else {
        std::printf("layout: %s (anchor %d)\n", layoutName(anchorIndex), anchorIndex);
        std::printf("anchors: image 1 at (%d, %d), image 2 at (%d, %d)\n", result.anchor1X, result.anchor1Y, result.anchor2X,
                    result.anchor2Y);
        if (out.contains("fields"))
            for (const auto& field : out["fields"]) {
                std::printf("%s (field %d.%d): %s\n", field["name"].get<std::string>().c_str(), field["source"].get<int>(),
                            field["index"].get<int>(), field["text"].get<std::string>().c_str());
                if (field.contains("interpretation"))
                    std::printf("  interpreted: %s\n", interpretationLine(field["interpretation"]).c_str());
            }
        if (code != PERMITSCAN_OK) std::fprintf(stderr, "permitscan: %s (code %d)\n", describe(code), code);
    }
    // A failed scan still prints what it has, and the exit status alone tells a calling script
    // that it failed.
    return code == PERMITSCAN_OK ? 0 : 1;
}
