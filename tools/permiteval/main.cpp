// permiteval: reads synthesised travel permits with libPermitScan.so and reports how many fields
// come back exactly, wrong, or not at all, and the time of a call.
//   permiteval [--count N] [--seed S] [--data DIR] [--shift PIXELS] [--pinyin-names] [--show-misreads]
//              [--save-failures DIR] [--skew DEGREES [--deskew]] [--show-passes]
// Each permit is drawn with random values, both sides moved independently by up to --shift pixels
// (default 15) and given scanner noise (sigma up to 6 grey levels) and blur (sigma up to 1).
// Accuracy is counted over the permits whose field regions, moved with their side, lie inside the
// image: the others must fail with code 7, and are counted apart.
// Names and the Hong Kong and Macau number's letter come from the whole alphabet, with a letter O
// in the name of every other permit (--pinyin-names: the synthesiser's pinyin names instead); the
// fields read wrong while the call succeeded are broken down by the look-alike pairs of OCR-B.
// The machine-readable lines of each successful call are also interpreted (MrzRead) and their
// fields compared with those of the printed lines: exact, right after a correction, wrong while the
// verdict is valid, wrong and flagged.
// With --skew, each side is instead a 300 dpi scan on the scanner bed with the card turned by
// DEGREES (either way at random; the back by the opposite angle, as the sensor under the card sees
// it), noise and blur as above, cropped by the crop library's pipeline with its built-in settings
// (--deskew: with its deskew on); a side the crop refuses fails the permit's call.
// --show-passes prints every text pass of every call: its text, its confidences and the pass chosen.

#include "CardDesign.h"
#include "CardRenderer.h"
#include "CardValues.h"
#include "FieldReader.h"
#include "FieldTally.h"
#include "GlyphSort.h"
#include "PassReport.h"
#include "PermitCheck.h"
#include "PermitScan.h"
#include "Random.h"
#include "ScanMaker.h"
#include "CardCrop.h"
#include "platform/Dib.h"
#include "platform/ModulePath.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace cardsynth;

namespace {

// Whether every field region of the layout, moved with its side by (dx, dy), passes the reader's
// strict bounds in its image.
bool fieldsInside(bool taiwan, const int shifts[2][2], const platform::Image images[2]) {
    const permitscan::CardLayout& layout = *permitscan::layoutFor(taiwan ? 0 : 2);
    for (const permitscan::FieldLayout& field : layout.fields) {
        const int* shift = shifts[field.image - 1];
        const int width = images[field.image - 1].width, height = images[field.image - 1].height;
        const int x = field.x + shift[0], y = field.y + shift[1];
        if (x < 0 || y < 0 || x + field.width >= width || y + field.height >= height) return false;
    }
    return true;
}

// A side as the crop library hands it on: scanned at 300 dpi with the card turned by `degrees`,
// distorted like the shifted sides, and cropped; nothing when the crop refuses it.
std::optional<platform::Image> scannedAndCropped(const platform::Image& card, const CardRenderer& renderer,
                                                 const CardDesign& design, double degrees, bool deskew,
                                                 toolsupport::Random& random) {
    Scan scan = layOnBedAtRandom(card, renderer.cardMask(), design, 300, random, degrees);
    distort(scan.image, {random.uniform(0, 6), random.uniform(0, 1.0), random.uniform(-8, 8), random.uniform(0.95, 1.05)}, random);
    const auto stride = static_cast<std::size_t>(platform::dibRowBytes(scan.image.width, 24));
    std::vector<std::uint8_t> rows(stride * static_cast<std::size_t>(scan.image.height), 0);
    for (int y = 0; y < scan.image.height; ++y)
        std::memcpy(rows.data() + stride * static_cast<std::size_t>(y), scan.image.row(y), scan.image.rowBytes());
    const cardtrim::SettingsSource settings = [deskew](std::int32_t dpi) {
        cardtrim::TrimSettings s = cardtrim::defaultSettings(dpi);
        s.deskew = deskew ? 1 : 0;
        return std::optional<cardtrim::TrimSettings>(s);
    };
    std::int32_t width = scan.image.width, height = scan.image.height;
    if (cardtrim::cropCard(rows.data(), &width, &height, 24, 300, settings) != cardtrim::kCropOk) return std::nullopt;
    platform::Image cropped = platform::Image::blank(width, height, platform::PixelFormat::Bgr24);
    const auto cropStride = static_cast<std::size_t>(platform::dibRowBytes(width, 24));
    for (int y = 0; y < height; ++y)
        std::memcpy(cropped.row(y), rows.data() + cropStride * static_cast<std::size_t>(y), cropped.rowBytes());
    return cropped;
}

} // namespace

int main(int argc, char** argv) {
    int count = 400, shift = 15;
    std::uint64_t seed = 1;
    std::string data = platform::programFolder();
    bool showMisreads = false, pinyinNames = false, deskew = false, showPasses = false;
    double skew = -1; // below 0: shifted nominal sides, no scan and no crop
    std::string saveFolder;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--count" && i + 1 < argc) count = std::atoi(argv[++i]);
        else if (arg == "--seed" && i + 1 < argc) seed = std::strtoull(argv[++i], nullptr, 10);
        else if (arg == "--shift" && i + 1 < argc) shift = std::atoi(argv[++i]);
        else if (arg == "--data" && i + 1 < argc) data = argv[++i];
        else if (arg == "--show-misreads") showMisreads = true;
        else if (arg == "--pinyin-names") pinyinNames = true;
        else if (arg == "--skew" && i + 1 < argc) skew = std::fabs(std::atof(argv[++i]));
        else if (arg == "--deskew") deskew = true;
        else if (arg == "--show-passes") showPasses = true;
        else if (arg == "--save-failures" && i + 1 < argc) saveFolder = argv[++i];
        else {
            std::fprintf(stderr, "usage: permiteval [--count N] [--seed S] [--shift PIXELS] [--data DIR] [--pinyin-names]\n"
                                 "                  [--show-misreads] [--save-failures DIR] [--skew DEGREES [--deskew]] [--show-passes]\n");
            return 2;
        }
    }
    std::string error;
    auto design = loadDesign(defaultDesignPath(), &error);
    if (!design) {
        std::fprintf(stderr, "permiteval: %s\n", error.c_str());
        return 1;
    }
    if (InitPermitScan(data.c_str()) != PERMITSCAN_INIT_OK) {
        std::fprintf(stderr, "permiteval: cannot initialise the reader from %s\n", data.c_str());
        return 1;
    }
    CardRenderer renderer(*design);
    std::optional<permiteval::PassReport> passReport;
    if (showPasses) {
        if (InitDictionary(data.c_str()) != 0) {
            std::fprintf(stderr, "permiteval: cannot load the dictionary from %s\n", data.c_str());
            return 1;
        }
        passReport.emplace();
    }
    toolsupport::Random random(seed);
    int fields = 0, exact = 0, wrongButSucceeded = 0, failedCalls = 0, wrongLayout = 0, noAnchor = 0;
    int outside = 0, outsideGiving7 = 0, refusedCrops = 0;
    permiteval::WrongAsSuccess wrong;
    mrzread::FieldTally interpreted;
    std::vector<double> milliseconds;
    for (int n = 0; n < count; ++n) {
        const bool taiwan = n % 2 == 0;
        const std::string frontName = taiwan ? "tw-front" : "hk-front", backName = taiwan ? "tw-back" : "hk-back";
        const std::uint64_t cardSeed = random.next();
        CardValues front = randomValues(cardSeed, frontName), back = randomValues(cardSeed, backName);
        if (!pinyinNames) {
            redrawLetters(front, cardSeed, n % 4 < 2);
            redrawLetters(back, cardSeed, n % 4 < 2);
        }
        platform::Image images[2];
        int shifts[2][2] = {{0, 0}, {0, 0}};
        const bool scanned = skew >= 0;
        const double degrees = scanned && random.next() % 2 == 0 ? -skew : skew;
        bool refused = false;
        for (int side = 0; side < 2; ++side) {
            auto card = renderer.draw(*design->side(side == 0 ? frontName : backName), side == 0 ? front : back, &error);
            if (!card) {
                std::fprintf(stderr, "permiteval: %s\n", error.c_str());
                return 1;
            }
            if (scanned) {
                auto cropped = scannedAndCropped(*card, renderer, *design, side == 0 ? degrees : -degrees, deskew, random);
                refused = refused || !cropped;
                if (cropped) images[side] = std::move(*cropped);
                continue;
            }
            shifts[side][0] = random.integer(-shift, shift);
            shifts[side][1] = random.integer(-shift, shift);
            images[side] = shifted(*card, shifts[side][0], shifts[side][1]);
            distort(images[side], {random.uniform(0, 6), random.uniform(0, 1.0), random.uniform(-8, 8), random.uniform(0.95, 1.05)}, random);
        }
        if (refused) {
            ++refusedCrops;
            ++failedCalls;
            fields += taiwan ? 3 : 4;
            continue;
        }
        platform::DibBitmap first = platform::DibBitmap::from(images[0]), second = platform::DibBitmap::from(images[1]);
        DibImage d1{first.fileHeader.data(), first.infoHeader.data(), nullptr, first.bits.data()};
        DibImage d2{second.fileHeader.data(), second.infoHeader.data(), nullptr, second.bits.data()};
        std::int32_t anchorIndex = -1, anchorSide = 0;
        PermitResult result{};
        const auto start = std::chrono::steady_clock::now();
        const int code = PermitScan(&d1, &d2, &anchorIndex, &anchorSide, &result);
        milliseconds.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (passReport) passReport->print(stdout, n, d1, d2, anchorIndex, anchorSide, result);

        if (code == PERMITSCAN_NO_ANCHOR) ++noAnchor;
        if (!scanned && !fieldsInside(taiwan, shifts, images)) {
            ++outside;
            outsideGiving7 += code == PERMITSCAN_OUTSIDE_IMAGE;
            if (showMisreads && code != PERMITSCAN_OUTSIDE_IMAGE)
                std::printf("permit %d: a field region lies outside the image, but the call gave %d\n", n, code);
            ReleaseOCRResult(&result);
            continue;
        }
        const auto expected = permiteval::expectedFields(taiwan, front, back);
        fields += static_cast<int>(expected.size());
        if (anchorIndex != (taiwan ? 0 : 2)) ++wrongLayout;
        if (code != PERMITSCAN_OK) ++failedCalls;
        for (std::size_t f = 0; f < expected.size(); ++f) {
            if (result.fields == nullptr || static_cast<int>(f) >= result.fieldCount) continue;
            const PermitField& field = result.fields[f];
            const std::string got(field.text, static_cast<std::size_t>(std::clamp(field.textLength, 0, 260)));
            if (got == expected[f]) {
                ++exact;
            } else if (code == PERMITSCAN_OK) {
                ++wrongButSucceeded;
                wrong.add(expected[f], got);
                if (showMisreads) std::printf("permit %d field %zu: expected %s, read %s\n", n, f, expected[f].c_str(), got.c_str());
            } else if (showMisreads && !got.empty()) {
                std::printf("permit %d field %zu (call failed with %d): read %s\n", n, f, code, got.c_str());
            }
        }
        // The machine-readable lines of a successful call, interpreted, against the printed ones.
        const std::size_t linesField = taiwan ? 2 : 1;
        if (code == PERMITSCAN_OK && result.fields != nullptr && static_cast<int>(linesField) < result.fieldCount) {
            const PermitField& field = result.fields[linesField];
            const std::string printed = taiwan ? back.at("mrz1") + back.at("mrz2") + back.at("mrz3") : front.at("mrz");
            const std::size_t before = interpreted.wrongWhileValidCases().size();
            interpreted.add(printed, std::string(field.text, static_cast<std::size_t>(std::clamp(field.textLength, 0, 260))));
            if (showMisreads)
                for (std::size_t i = before; i < interpreted.wrongWhileValidCases().size(); ++i)
                    std::printf("permit %d, interpreted wrong while valid: %s\n", n, interpreted.wrongWhileValidCases()[i].c_str());
        }
        if (!saveFolder.empty() && code != PERMITSCAN_OK) {
            for (int side = 0; side < 2; ++side)
                platform::writeImageFile(images[side], saveFolder + "/permit-" + std::to_string(n) + (side == 0 ? "-front.png" : "-back.png"));
        }
        if (showMisreads && code != PERMITSCAN_OK)
            std::printf("permit %d: code %d, failed field %d, anchors (%d, %d) (%d, %d)\n", n, code, result.failedField,
                        result.anchor1X, result.anchor1Y, result.anchor2X, result.anchor2Y);
        ReleaseOCRResult(&result);
    }
    ReleasePermitScan();
    std::sort(milliseconds.begin(), milliseconds.end());
    std::printf("permits: %d (%d of each layout)\n", count, count / 2);
    if (skew >= 0)
        std::printf("scanned at 300 dpi with the card turned by %.2f degrees either way, cropped with deskew %s: "
                    "%d permits refused by the crop\n", skew, deskew ? "on" : "off", refusedCrops);
    std::printf("permits with a field region outside the image: %d, of which %d gave code 7\n", outside, outsideGiving7);
    std::printf("permits with every field region inside: %d, fields: %d\n", count - outside, fields);
    std::printf("fields read exactly: %d (%.2f %%)\n", exact, fields ? 100.0 * exact / fields : 0.0);
    std::printf("fields wrong while the call succeeded: %d (%.2f %%)\n", wrongButSucceeded, fields ? 100.0 * wrongButSucceeded / fields : 0.0);
    for (std::size_t p = 0; p < permiteval::kLookAlikes.size(); ++p) {
        const auto [a, b] = permiteval::kLookAlikes[p];
        std::printf("  %c read as %c: %d, %c read as %c: %d\n", a, b, wrong.lookAlike(p, 0), b, a, wrong.lookAlike(p, 1));
    }
    std::printf("  other characters: %d, fields of another length: %d\n", wrong.otherCharacters(), wrong.lengthErrors());
    std::printf("calls that failed: %d (no anchor found: %d in all), wrong layout: %d\n", failedCalls, noAnchor, wrongLayout);
    std::printf("machine-readable lines of the calls that succeeded, interpreted: %d documents, %d fields\n",
                interpreted.documents(), interpreted.fields());
    std::printf("  interpreted fields exact: %d, right after a correction: %d, wrong while valid: %d, wrong and flagged: %d\n",
                interpreted.exact(), interpreted.corrected(), interpreted.wrongWhileValid(), interpreted.wrongAndFlagged());
    std::printf("  documents valid: %d, whole once interpreted: %d, fitting no format: %d\n", interpreted.validDocuments(),
                interpreted.wholeDocuments(), interpreted.fitNoFormat());
    if (!milliseconds.empty())
        std::printf("PermitScan time: median %.1f ms, slowest %.1f ms\n", milliseconds[milliseconds.size() / 2], milliseconds.back());
    return 0;
}
