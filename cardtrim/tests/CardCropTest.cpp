// The crop pipeline: what it refuses without touching anything, the layout of what it writes back,
// the settings it reads, and where it puts the edges on scans of cards.
#include "CardCrop.h"
#include "LineSegmentDetector.h"
#include "ScanFixture.h"
#include "TempFolder.h"

#include "platform/FileSystem.h"
#include "platform/Image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

using namespace cardtrim;

namespace {

// Settings for the pipeline, counting how often they are asked for.
struct CountingSettings {
    std::optional<TrimSettings> settings; // the defaults of the resolution when unset
    bool unavailable = false;
    int calls = 0;
    // The lambda holds a pointer to this object, so the object must outlive the source. Calls made
    // through the source show up in its own counter.
    SettingsSource source() {
        return [this](std::int32_t dpi) -> std::optional<TrimSettings> {
            // Counted before the availability check, so a request that yields nothing still counts
            // as a call.
            ++calls;
            if (unavailable) return std::nullopt;
            return settings ? *settings : defaultSettings(dpi);
        };
    }
};

// An image with its own buffer, a margin of guard bytes behind it, and a copy to compare with.
struct Buffer {
    std::int32_t width, height;
    std::size_t stride;
    std::vector<std::uint8_t> bytes;
    // These bytes are part of the comparisons with the copy, so a write just past the last row is
    // noticed.
    static constexpr std::size_t kGuard = 64;

    // Rows are rounded up to 4 bytes: 1100 pixels take 3300 bytes, and 1087 would take 3264 for
    // 3261 bytes of pixels. Negative sizes are clamped to 0, so that a -5 x -40 image still gets a
    // valid buffer, made of the guard bytes alone.
    Buffer(std::int32_t w, std::int32_t h)
        : width(w), height(h), stride(static_cast<std::size_t>((24 * std::max(w, 0) + 31) / 32 * 4)) {
        bytes.resize(stride * static_cast<std::size_t>(std::max(h, 0)) + kGuard);
        // Neighbouring bytes differ, in the row padding and the guard too, because brightFrom()
        // paints only pixels. A stray fill or shifted copy there therefore changes something.
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<std::uint8_t>(i * 131 + 7);
    }
    std::uint8_t* at(int x, int y) {
        return bytes.data() + static_cast<std::size_t>(y) * stride + 3 * static_cast<std::size_t>(x);
    }
    // Byte 1 (and byte 0) bright from column `from` on, dark before; byte 2 a pattern.
    void brightFrom(int from, std::uint8_t dark = 20, std::uint8_t bright = 230) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                std::uint8_t* p = at(x, y);
                p[0] = p[1] = x >= from ? bright : dark;
                // Bytes 0 and 1 are constant across the bright area, so this one tells positions
                // apart: it moves by 7 per column and 13 per row, modulo 256. A crop taken one
                // column or one row off fails a byte comparison.
                p[2] = static_cast<std::uint8_t>(x * 7 + y * 13);
            }
    }
};

TEST(CropCard, RefusedCallsTouchNothingAndReadNoSettings) {
    struct Case {
        const char* what;
        std::int32_t width, height, bitCount, dpi;
        bool nullData, nullWidth, nullHeight;
    };
    // 300 x 301 is a single row past the square shape, which EdgeCasesThatSucceed shows to be
    // accepted. In the last two rows the width is not below the height, so the shape check alone
    // would not refuse them.
    const Case cases[] = {
        {"null image", 400, 300, 24, 100, true, false, false},
        {"null width", 400, 300, 24, 100, false, true, false},
        {"null height", 400, 300, 24, 100, false, false, true},
        {"portrait", 300, 301, 24, 100, false, false, false},
        {"dpi 120", 400, 300, 24, 120, false, false, false},
        {"dpi 0", 400, 300, 24, 0, false, false, false},
        {"bitCount 32", 400, 300, 32, 100, false, false, false},
        {"bitCount 8", 400, 300, 8, 100, false, false, false},
        {"19 rows", 400, 19, 24, 100, false, false, false},
        {"empty image", 0, 0, 24, 100, false, false, false},
        {"negative sizes", -5, -40, 24, 100, false, false, false},
    };
    for (const Case& c : cases) {
        Buffer image(c.width, c.height);
        image.brightFrom(30);
        // Copied after painting, so the comparison at the end covers the pixels, the padding and
        // the guard as the call received them.
        const std::vector<std::uint8_t> before = image.bytes;
        std::int32_t w = c.width, h = c.height;
        CountingSettings settings;
        const std::int32_t result =
            cropCard(c.nullData ? nullptr : image.bytes.data(), c.nullWidth ? nullptr : &w,
                     c.nullHeight ? nullptr : &h, c.bitCount, c.dpi, settings.source());
        EXPECT_EQ(result, kCropFailed) << c.what;
        // Zero calls pins the order: arguments are checked before the settings are asked for, so a
        // refused call never reaches the settings source.
        EXPECT_EQ(settings.calls, 0) << c.what;
        EXPECT_EQ(w, c.width) << c.what;
        EXPECT_EQ(h, c.height) << c.what;
        EXPECT_TRUE(image.bytes == before) << c.what;
    }
}

TEST(CropCard, FailuresAfterTheChecksTouchNothing) {
    struct Case {
        const char* what;
        std::int32_t width, height, brightFrom;
        bool settingsUnavailable;
        std::int32_t cardWidth;
    };
    // The first row fails for want of settings. In the second, the left edge at 250 lies past the
    // middle column, 200. In the last two, the expected right edge is the left edge plus
    // cardWidth: 30 - 500 = -470 lies left of the left edge, and 30 + 0 = 30 leaves no column
    // between them.
    const Case cases[] = {
        {"the library cannot find its folder", 400, 300, 30, true, 337},
        {"left edge beyond the middle", 400, 300, 250, false, 337},
        {"settings that put the right edge left of the left", 400, 300, 30, false, -500},
        {"settings that make the crop empty", 400, 300, 30, false, 0},
    };
    for (const Case& c : cases) {
        Buffer image(c.width, c.height);
        image.brightFrom(c.brightFrom);
        const std::vector<std::uint8_t> before = image.bytes;
        std::int32_t w = c.width, h = c.height;
        CountingSettings settings;
        // This flag wins over the settings stored below, so the first case gets none although a
        // complete set is assigned.
        settings.unavailable = c.settingsUnavailable;
        TrimSettings s = defaultSettings(100);
        s.cardWidth = c.cardWidth;
        settings.settings = s;
        EXPECT_EQ(cropCard(image.bytes.data(), &w, &h, 24, 100, settings.source()), kCropFailed) << c.what;
        // One call shows that the arguments passed the checks and that the failure came later,
        // unlike in the test above.
        EXPECT_EQ(settings.calls, 1) << c.what;
        EXPECT_EQ(w, c.width) << c.what;
        EXPECT_EQ(h, c.height) << c.what;
        EXPECT_TRUE(image.bytes == before) << c.what;
    }
}

// A scan-sized image of what a failing sensor draws, the bytes f4 b6 2a 09 db repeated over the
// whole buffer: the detector stops at its work budget, and the call fails with nothing changed.
TEST(CropCard, StripesOfAFailingSensorFailAtTheDetectorsBudget) {
    static const std::uint8_t pattern[5] = {0xf4, 0xb6, 0x2a, 0x09, 0xdb};
    const std::int32_t width = 1087, height = 657;
    const std::size_t stride = (24 * static_cast<std::size_t>(width) + 31) / 32 * 4;
    std::vector<std::uint8_t> bytes(stride * height);
    // The pattern runs on through the 3 padding bytes of a row. A row takes 3264 bytes, which is 4
    // modulo 5, so the pattern shifts from row to row: the value at (x, y) returns at (x + 2, y +
    // 1), since 3264 + 6 is a multiple of 5. The stripes are therefore slanted.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = pattern[i % 5];
    const std::vector<std::uint8_t> before = bytes;
    std::int32_t w = width, h = height;
    CountingSettings settings;
    settings.settings = defaultSettings(300);
    ::testing::internal::CaptureStderr();
    const std::int32_t result = cropCard(bytes.data(), &w, &h, 24, 300, settings.source());
    const std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, kCropFailed);
    // The return code is the same for other failures, so the message is what proves that the
    // budget stopped the call. Comparing the whole text also rules out further output.
    EXPECT_EQ(written, std::string("LSD Error: ") + cardtrim::lsd::kWorkBudgetMessage + "\n");
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, height);
    EXPECT_TRUE(bytes == before);
}

TEST(CropCard, CropLayoutPaddingAndUntouchedTail) {
    // 1100 x 700 at 300 dpi, bright from column 50, nothing near the expected right edge: the crop
    // runs from column 50 for exactly cardWidth = 1011 columns, rows 1 to 697.
    Buffer image(1100, 700);
    image.brightFrom(50);
    const std::vector<std::uint8_t> before = image.bytes;
    std::int32_t w = image.width, h = image.height;
    CountingSettings settings;
    TrimSettings s = defaultSettings(300);
    // One less than the default 1012, whose rows of 3036 bytes are already a multiple of 4 and
    // would have no padding to check.
    s.cardWidth = 1011;
    settings.settings = s;
    CardRect rect{};
    ASSERT_EQ(cropCard(image.bytes.data(), &w, &h, 24, 300, settings.source(), &rect), kCropOk);
    EXPECT_EQ(rect.left, 50);
    EXPECT_EQ(rect.right, 1061);
    EXPECT_EQ(rect.top, 1);
    EXPECT_EQ(rect.bottom, 698);
    ASSERT_EQ(w, 1011);
    ASSERT_EQ(h, 697);

    const std::size_t newStride = 3036; // 3033 pixel bytes and 3 of padding
    for (int r = 0; r < h; ++r) {
        const std::uint8_t* out = image.bytes.data() + r * newStride;
        // Row r of the crop comes from row r + 1 of the image because top is 1, and 3 * 50 skips
        // the columns left of the card. The copy has to serve as the source, since the crop is
        // written over the image in the same buffer.
        const std::uint8_t* in = before.data() + static_cast<std::size_t>(r + 1) * image.stride + 3 * 50;
        ASSERT_EQ(std::memcmp(out, in, 3033), 0) << "row " << r;
        // The OR is zero only if the three bytes are, so old image content left in the padding is
        // caught.
        EXPECT_EQ(out[3033] | out[3034] | out[3035], 0) << "padding of row " << r;
    }
    // 697 rows of 3036 bytes end at 2116092; from there to the end of the buffer, guard included,
    // nothing may change.
    const std::size_t written = static_cast<std::size_t>(h) * newStride;
    EXPECT_TRUE(std::equal(image.bytes.begin() + static_cast<std::ptrdiff_t>(written), image.bytes.end(),
                           before.begin() + static_cast<std::ptrdiff_t>(written)))
        << "the bytes behind the crop keep their content";
}

TEST(CropCard, EdgeCasesThatSucceed) {
    struct Case {
        const char* what;
        std::int32_t width, height, brightFrom;
        std::uint8_t dark;
        CardRect expected;
    };
    // In the square image the right edge would be 20 + 337 = 357, cut to 300. Its bottom is H - 2
    // = 298, just as 700 rows gave 698 in the layout test. In the second case painting starts at
    // column 400, the image width, so no pixel is painted bright.
    const Case cases[] = {
        // W = H passes the shape check; the expected right edge is cut at the image width.
        {"square image", 300, 300, 20, 20, {20, 1, 300, 298}},
        // No column is bright: left 0; all rows dark: top 0 and bottom H; right at cardWidth.
        {"no card at all", 400, 300, 400, 20, {0, 0, 337, 300}},
    };
    for (const Case& c : cases) {
        Buffer image(c.width, c.height);
        image.brightFrom(c.brightFrom, c.dark);
        std::int32_t w = c.width, h = c.height;
        CountingSettings settings;
        CardRect rect{};
        ASSERT_EQ(cropCard(image.bytes.data(), &w, &h, 24, 100, settings.source(), &rect), kCropOk) << c.what;
        EXPECT_EQ(rect.left, c.expected.left) << c.what;
        EXPECT_EQ(rect.top, c.expected.top) << c.what;
        EXPECT_EQ(rect.right, c.expected.right) << c.what;
        EXPECT_EQ(rect.bottom, c.expected.bottom) << c.what;
        // Right and bottom are exclusive, so the plain differences are the new sizes.
        EXPECT_EQ(w, rect.right - rect.left) << c.what;
        EXPECT_EQ(h, rect.bottom - rect.top) << c.what;
    }
}

TEST(TrimSettingsFile, DefaultsAndOneResolutionSwitchedToAutomatic) {
    testing_support::TempFolder folder;
    const std::string path = folder.file(kSettingsFileName);
    // Without a file, the built-in table.
    const TrimSettings d300 = readTrimSettings(path, 300);
    EXPECT_EQ(d300.threshold, 140);
    EXPECT_EQ(d300.subThreshold, 20);
    EXPECT_EQ(d300.minThreshold, 80);
    EXPECT_EQ(d300.cardWidth, 1012);
    EXPECT_EQ(d300.columnWhitePoint, 478);
    EXPECT_EQ(d300.rowWhitePoint, 500);
    const std::map<int, std::vector<int>> table = {
        {200, {674, 318, 300}}, {150, {504, 235, 200}}, {100, {337, 159, 150}}};
    // The three values are cardWidth, columnWhitePoint and rowWhitePoint, in that order.
    for (const auto& [dpi, values] : table) {
        const TrimSettings s = readTrimSettings(path, dpi);
        EXPECT_EQ(s.cardWidth, values[0]) << dpi;
        EXPECT_EQ(s.columnWhitePoint, values[1]) << dpi;
        EXPECT_EQ(s.rowWhitePoint, values[2]) << dpi;
    }

    // The file sets only some keys. The checks below pair a key that is set with one that is not:
    // Th300 gives -1 while 200 dpi keeps 140, and width200 gives 700 while 300 dpi keeps 1012.
    const std::string content = "[Threshold]\r\nTh300=-1\r\nSubThreshold=25\r\n[Width]\r\nwidth200=700\r\n"
                                "[WhitePoint]\r\ncolwhitepoint100=170\r\n";
    ASSERT_TRUE(platform::writeWholeFile(path, content.data(), content.size()));
    EXPECT_EQ(readTrimSettings(path, 300).threshold, -1);
    EXPECT_EQ(readTrimSettings(path, 200).threshold, 140);
    EXPECT_EQ(readTrimSettings(path, 150).subThreshold, 25); // one key for every resolution
    EXPECT_EQ(readTrimSettings(path, 200).cardWidth, 700);
    EXPECT_EQ(readTrimSettings(path, 300).cardWidth, 1012);
    EXPECT_EQ(readTrimSettings(path, 100).columnWhitePoint, 170);

    // Written by a Windows tool: 32-bit wrap and quotation marks read as the profile functions do.
    const std::string windowsStyle = "[Threshold]\r\nTh300=4294967295\r\nTh200=\"-1\"\r\nTh150=4294967436\r\n";
    // A second file, because the scans further down still read the first one and need its Th300=-1
    // together with its missing Th200.
    const std::string windowsPath = path + ".windows";
    ASSERT_TRUE(platform::writeWholeFile(windowsPath, windowsStyle.data(), windowsStyle.size()));
    // 4294967295 is 2^32 - 1 and wraps to -1; 4294967436 is 2^32 + 140 and wraps to 140.
    EXPECT_EQ(readTrimSettings(windowsPath, 300).threshold, -1);
    EXPECT_EQ(readTrimSettings(windowsPath, 200).threshold, -1);
    EXPECT_EQ(readTrimSettings(windowsPath, 150).threshold, 140);

    // On a scan with a grey bed (90), automatic thresholds (at most minThreshold, 80) take the bed
    // for card, so the left edge moves to column 0 at 300 dpi, while 200 dpi keeps its fixed 140.
    for (int dpi : {300, 200}) {
        fixture::Placement placement = fixture::randomPlacement(dpi, 5);
        // 90 lies between the two limits: above 80, so an automatic threshold counts the bed as
        // bright, and below 140, so the fixed one counts it as dark.
        placement.bed = 90;
        // 4 mm is about 47 pixels at 300 dpi and 31 at 200, far beyond the tolerance of 3, so
        // column 0 cannot pass for the card's own edge.
        placement.leftMm = 4.0;
        fixture::Scan scan = fixture::drawScan(fixture::drawnCard(), placement);
        // Reads the file anew for the resolution that cropCard() passes in, so one source serves
        // both rounds of the loop.
        const SettingsSource fromFile = [&](std::int32_t d) {
            return std::optional<TrimSettings>(readTrimSettings(path, d));
        };
        CardRect rect{};
        std::int32_t w = scan.width, h = scan.height;
        ASSERT_EQ(cropCard(scan.bytes.data(), &w, &h, 24, dpi, fromFile, &rect), kCropOk);
        if (dpi == 300)
            EXPECT_EQ(rect.left, 0);
        else
            EXPECT_NEAR(rect.left, scan.card.left, 3);
    }
}

// ---- Accuracy on card scans ----

void expectWithin(const fixture::Scan& original, const char* what, int tolerance, std::map<int, int>& worst) {
    // cropCard() writes the crop over its input, so it works on a copy and the caller's scan stays
    // whole.
    fixture::Scan scan = original;
    std::int32_t w = scan.width, h = scan.height;
    CountingSettings settings;
    CardRect rect{};
    // A failed ASSERT leaves only this helper: the caller goes on with its next scan, and the
    // failed one adds nothing to worst.
    ASSERT_EQ(cropCard(scan.bytes.data(), &w, &h, 24, scan.dpi, settings.source(), &rect), kCropOk) << what;
    const int errors[4] = {std::abs(rect.left - scan.card.left), std::abs(rect.top - scan.card.top),
                           std::abs(rect.right - scan.card.right), std::abs(rect.bottom - scan.card.bottom)};
    const int largest = *std::max_element(errors, errors + 4);
    // The first access to a resolution inserts 0. The error is recorded before it is checked, so
    // the printed summary includes scans that miss the tolerance.
    worst[scan.dpi] = std::max(worst[scan.dpi], largest);
    EXPECT_LE(largest, tolerance) << what << ": found " << rect.left << "," << rect.top << "," << rect.right
                                  << "," << rect.bottom << " for the card at " << scan.card.left << ","
                                  << scan.card.top << "," << scan.card.right << "," << scan.card.bottom;
}

TEST(CropCardAccuracy, EveryEdgeWithinThreePixelsOnCardScans) {
    std::vector<fixture::Picture> cards = fixture::referenceCards();
    const bool withReferences = !cards.empty();
    // Added even when reference cards were found. It also keeps the list from being empty, which
    // the modulo by cards.size() below relies on.
    cards.push_back(fixture::drawnCard());
    std::map<int, int> worst;
    int scans = 0;
    for (int dpi : {100, 150, 200, 300}) {
        for (std::uint32_t seed = 1; seed <= 26; ++seed) {
            const fixture::Picture& card = cards[seed % cards.size()];
            // Adding the resolution gives each pair its own placement seed: seed 1 becomes 8019 at
            // 100 dpi and 8219 at 300. The placements are thus repeatable without being shared
            // between resolutions.
            const fixture::Scan scan = fixture::drawScan(
                card, fixture::randomPlacement(dpi, seed * 7919 + static_cast<std::uint32_t>(dpi)));
            const std::string what = std::to_string(dpi) + " dpi, seed " + std::to_string(seed);
            expectWithin(scan, what.c_str(), 3, worst);
            ++scans;
        }
    }
    // 4 resolutions with 26 seeds make 104 scans; this guards against the loops being cut down
    // unnoticed.
    EXPECT_GE(scans, 100);
    for (auto [dpi, largest] : worst)
        std::printf("%d dpi: largest edge error %d px\n", dpi, largest);
    if (!withReferences) std::printf("(the reference cards were not found: drawn cards only)\n");
}

TEST(CropCardAccuracy, ReferenceScanOfTheDesign) {
    const char* root = std::getenv("CARDSCAN_SOURCE_DIR");
    // A std::string must not be built from a null pointer, so an unset variable becomes an empty
    // root here. The test for null below then skips before the path is looked up.
    const std::string path = std::string(root ? root : "") + "/cardtrim/tests/data/scan-id-front-300dpi.png";
    if (root == nullptr || !platform::fileExists(path))
        GTEST_SKIP() << "the reference scan is not there (CARDSCAN_SOURCE_DIR/cardtrim/tests/data)";
    auto image = platform::readImageFile(path);
    ASSERT_TRUE(image);
    const platform::Image bgr = platform::toBgr(*image);
    fixture::Scan scan;
    scan.width = bgr.width;
    scan.height = bgr.height;
    scan.dpi = 300;
    scan.stride = static_cast<std::size_t>((24 * bgr.width + 31) / 32 * 4);
    // The zero fill gives the row padding a defined value, since the loop below copies only the
    // pixel bytes of a row.
    scan.bytes.assign(scan.stride * static_cast<std::size_t>(bgr.height), 0);
    // Copied row by row, so the decoded image need not have the 4-byte row alignment that the
    // crop's input uses.
    for (int y = 0; y < bgr.height; ++y)
        std::memcpy(scan.pixel(0, y), bgr.row(y), bgr.rowBytes());
    // The card is 1039 - 27 = 1012 columns wide, exactly the default cardWidth at 300 dpi.
    scan.card = {27, 5, 1039, 643}; // from the renders' truth file
    std::map<int, int> worst;
    expectWithin(scan, "scan-id-front-300dpi.png", 3, worst);
}

} // namespace
