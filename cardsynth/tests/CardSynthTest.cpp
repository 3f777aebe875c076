// Tests the card synthesis from generated values through drawn sides to scans on the bed. The
// fixture shares one renderer among the tests that draw, and these are skipped when a design font
// is absent; the others use the value functions or a plain white card and need no fonts. Drawn
// sides are compared with stored renders and their QR symbols are read back. The macro has to stay
// ahead of the ZXing include, since it makes the decoded text a UTF-8 std::string that can be
// compared with the card values.
#define ZX_USE_UTF8 1
#include "CardDesign.h"
#include "CardRenderer.h"
#include "CardValues.h"
#include "ScanMaker.h"
#include "platform/FileSystem.h"
#include "platform/Image.h"

#include <ZXing/ReadBarcode.h>
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

using namespace cardsynth;

namespace {

class Synthesiser : public testing::Test {
protected:
    // GTEST_SKIP and a failed ASSERT both return from this function, so the renderer is created
    // only after the design has loaded and each of its fonts has been found. Otherwise the pointer
    // stays null, which SetUp tests.
    static void SetUpTestSuite() {
        std::string error;
        auto design = loadDesign(defaultDesignPath(), &error);
        ASSERT_TRUE(design.has_value()) << error;
        for (const auto& [key, font] : design->fonts)
            if (!platform::fileExists(font.file)) GTEST_SKIP() << "font missing: " << font.file;
        renderer_ = new CardRenderer(*design);
    }
    static void TearDownTestSuite() {
        // Deleting null does nothing, so this also holds for a suite that was skipped.
        delete renderer_;
        renderer_ = nullptr;
    }
    void SetUp() override {
        if (renderer_ == nullptr) GTEST_SKIP() << "design fonts are not installed";
    }

    static platform::Image drawSample(const std::string& name) {
        const Side* side = renderer_->design().side(name);
        // EXPECT is used because ASSERT returns without a value and does not compile in a function
        // that returns an image. The test therefore continues after a failed draw, with an empty
        // image.
        EXPECT_NE(side, nullptr);
        std::string error;
        auto image = renderer_->draw(*side, sampleValues(*side), &error);
        EXPECT_TRUE(image.has_value()) << error;
        return image ? *image : platform::Image{};
    }

    static CardRenderer* renderer_;
};

CardRenderer* Synthesiser::renderer_ = nullptr;

// Averages over the bytes of the first image and uses the same indices in the second, so both must
// have equal dimensions and format. Callers check the size first; an empty image would divide by
// zero.
double meanAbsoluteDifference(const platform::Image& a, const platform::Image& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) sum += std::abs(a.pixels[i] - b.pixels[i]);
    return sum / static_cast<double>(a.pixels.size());
}

// Normalised correlation of one rectangle in two grey images, which must contain it whole.
// Subtracting the means and dividing by the spreads makes 1 a perfect match whatever the overall
// brightness or gain, so it judges the shape of the characters. A rectangle of one uniform grey
// gives 0/0, a NaN that fails the caller's lower limit.
double crossCorrelation(const platform::Image& a, const platform::Image& b, int x0, int y0, int w, int h) {
    double ma = 0, mb = 0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) {
            ma += a.row(y)[x];
            mb += b.row(y)[x];
        }
    ma /= w * h;
    mb /= w * h;
    double ab = 0, aa = 0, bb = 0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) {
            const double da = a.row(y)[x] - ma, db = b.row(y)[x] - mb;
            ab += da * db;
            aa += da * da;
            bb += db * db;
        }
    return ab / std::sqrt(aa * bb);
}

struct ReferenceCase {
    const char* side;
    int anchorX, anchorY, anchorWidth, anchorHeight;
};

// The drawn sample sides look like the reference renders: grey levels close on average, and the
// anchor characters that the permit reader matches nearly identical.
TEST_F(Synthesiser, SampleSidesMatchTheReferenceRenders) {
    const ReferenceCase cases[] = {
        {"tw-front", 583, 46, 50, 50}, {"tw-back", 86, 47, 35, 23}, {"hk-front", 387, 36, 50, 49}, {"hk-back", 115, 69, 34, 36}};
    for (const auto& c : cases) {
        std::string error;
        auto reference = platform::readImageFile(std::string(CARDSYNTH_REFERENCE_DIR) + "/" + c.side + ".png", &error);
        ASSERT_TRUE(reference.has_value()) << error;
        // Both go to grey so that a pixel is one byte, which the column indexing in
        // crossCorrelation relies on.
        const platform::Image drawn = platform::toGrey(drawSample(c.side)), expected = platform::toGrey(*reference);
        // These have to stop the test, because the comparisons below read both images with the
        // same indices.
        ASSERT_EQ(drawn.width, expected.width);
        ASSERT_EQ(drawn.height, expected.height);
        const double mad = meanAbsoluteDifference(drawn, expected);
        const double ncc = crossCorrelation(drawn, expected, c.anchorX, c.anchorY, c.anchorWidth, c.anchorHeight);
        RecordProperty(std::string(c.side) + ".mad", std::to_string(mad));
        // The two limits complement each other: the mean difference covers the whole side but
        // barely notices a small shifted character, while the correlation sees only the anchor
        // rectangle.
        EXPECT_LE(mad, 4.0) << c.side;
        EXPECT_GE(ncc, 0.97) << c.side;
    }
}

TEST_F(Synthesiser, QrSymbolsDecodeToTheirText) {
    const Side* side = renderer_->design().side("hk-back");
    ASSERT_NE(side, nullptr);
    for (std::uint64_t seed : {1u, 2u, 3u}) {
        const CardValues values = randomValues(seed, "hk-back");
        std::string error;
        auto image = renderer_->draw(*side, values, &error);
        ASSERT_TRUE(image.has_value()) << error;
        const platform::Image grey = platform::toGrey(*image);
        for (const auto& element : side->elements) {
            if (element.kind != Element::Kind::Field) continue;
            // Decode the field's region alone, as the permit reader does.
            auto field = [&] {
                // The field's symbol is the first QR element that starts within the field's
                // columns and not above its top. Nothing limits how far below it may start, so the
                // order of the elements decides between several candidates.
                for (const auto& e : side->elements)
                    if (e.kind == Element::Kind::Qr && e.x >= element.x && e.y >= element.y && e.x < element.x + element.width) return e;
                return Element{};
            }();
            std::vector<std::uint8_t> region;
            // Copies the field's rows without gaps, because the image view handed to ZXing is
            // given no row stride and takes the rows as contiguous.
            for (int y = element.y; y < element.y + element.height; ++y)
                region.insert(region.end(), grey.row(y) + element.x, grey.row(y) + element.x + element.width);
            const auto result = ZXing::ReadBarcode({region.data(), element.width, element.height, ZXing::ImageFormat::Lum},
                                                   ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode));
            // Stops at an unreadable symbol, naming the field and seed, since there would be no
            // text to compare.
            ASSERT_TRUE(result.isValid()) << "field " << element.number << " seed " << seed;
            // The expected text is the generated value that the QR element's own text refers to,
            // not a fixed string.
            EXPECT_EQ(result.text(), values.at(valueKey(field.text)));
        }
    }
}

TEST(CheckDigits, IcaoSevenThreeOne) {
    // The weights 7, 3, 1 repeat and the sum is taken modulo 10. For 740812 that is 49 + 12 + 0 +
    // 56 + 3 + 2 = 122, so 2. Letters count from A = 10 to Z = 35, and the filler counts 0: Z
    // gives 35 * 7 = 245, so 5.
    const std::pair<const char*, int> cases[] = {
        {"L898902C3", 6}, {"740812", 2}, {"120415", 9}, {"<<<", 0}, {"A", 0}, {"Z", 5}};
    for (auto [text, digit] : cases) EXPECT_EQ(icaoCheckDigit(text), digit) << text;
}

TEST(CheckDigits, ResidentIdentityNumber) {
    // The weighted sum of the first number is 167, which leaves 2 modulo 11; the check value (12 -
    // 2) mod 11 is 10, written X. The second sums to 196, leaving 9, and so gives 3.
    EXPECT_EQ(identityCheckCharacter("11010519491231002"), 'X');
    EXPECT_EQ(identityCheckCharacter("44052419800101001"), '3');
}

TEST(RandomValues, PlausibleAndConsistentForm) {
    // regex_match has to cover the whole string, so these patterns fix the length as well as the
    // characters.
    const std::regex mrz("[A-Z0-9<]{30}"), tw8("[0-9]{8}"), hk("C[0-9]{8}"), id("[0-9]{17}[0-9X]"), date("[0-9]{4}\\.[0-9]{2}\\.[0-9]{2}");
    for (std::uint64_t seed = 1; seed <= 50; ++seed) {
        const auto tw = randomValues(seed, "tw-back"), hkFront = randomValues(seed, "hk-front"), idFront = randomValues(seed, "id-front");
        for (const char* key : {"mrz1", "mrz2", "mrz3"}) EXPECT_TRUE(std::regex_match(tw.at(key), mrz)) << tw.at(key);
        EXPECT_TRUE(std::regex_match(hkFront.at("mrz"), mrz)) << hkFront.at("mrz");
        EXPECT_TRUE(std::regex_match(randomValues(seed, "tw-front").at("docNumber"), tw8));
        EXPECT_TRUE(std::regex_match(hkFront.at("docNumber"), hk));
        EXPECT_TRUE(std::regex_match(hkFront.at("birth"), date));
        const std::string& number = idFront.at("idNumber");
        // Has to stop the test on a mismatch, because the next check indexes the eighteenth
        // character.
        ASSERT_TRUE(std::regex_match(number, id)) << number;
        EXPECT_EQ(number[17], identityCheckCharacter(number.substr(0, 17)));
        // The machine-readable lines carry their own check digits.
        const std::string& line1 = tw.at("mrz1");
        // The eight characters from index 3 are followed by their check digit at index 11.
        EXPECT_EQ(line1[11] - '0', icaoCheckDigit(line1.substr(3, 8)));
        const std::string& line2 = tw.at("mrz2");
        // Two six-character groups start at 0 and 8, each followed directly by its digit, at 6 and
        // 14. Index 7 lies between them and is not covered by either check.
        EXPECT_EQ(line2[6] - '0', icaoCheckDigit(line2.substr(0, 6)));
        EXPECT_EQ(line2[14] - '0', icaoCheckDigit(line2.substr(8, 6)));
        const std::string& hkLine = hkFront.at("mrz");
        // The number in the line must be the one printed on the card, as both come from the same
        // seed.
        EXPECT_EQ(hkLine.substr(2, 9), hkFront.at("docNumber"));
        EXPECT_EQ(hkLine[11] - '0', icaoCheckDigit(hkLine.substr(2, 9)));
        // Same seed, same person on both sides of a card.
        EXPECT_EQ(randomValues(seed, "tw-front").at("nameZh"), randomValues(seed, "tw-back").at("nameZh"));
    }
}

TEST(Scan, CardRectangleAndCornersOnTheBed) {
    std::string error;
    auto design = loadDesign(defaultDesignPath(), &error);
    ASSERT_TRUE(design.has_value()) << error;
    // A plain white card: the bed shows around it and in its rounded corners.
    platform::Image card = platform::Image::blank(design->width, design->height, platform::PixelFormat::Bgr24, 255);
    std::vector<std::uint8_t> mask(static_cast<std::size_t>(design->width) * static_cast<std::size_t>(design->height), 1);
    // Only the top-left pixel is outside the outline, and the samples below keep away from it.
    mask[0] = 0;
    const struct {
        int dpi, width, height, left, top, cardWidth, cardHeight;
    } cases[] = {{300, 1087, 657, 27, 5, 1012, 638}, {150, 543, 328, 14, 2, 506, 319}, {100, 362, 219, 9, 2, 337, 213}};
    // Expected offsets are rounded: 2.29 mm at 150 dpi is 13.52 pixels, so 14, and 0.42 mm is
    // 2.48, so 2. The card's 1012 by 638 pixels at 300 dpi become 337 by 213 at 100.
    for (const auto& c : cases) {
        Scan scan = layOnBed(card, mask, *design, c.dpi, 2.29, 0.42);
        EXPECT_EQ(scan.image.width, c.width) << c.dpi;
        EXPECT_EQ(scan.image.height, c.height) << c.dpi;
        EXPECT_EQ(scan.card.left, c.left) << c.dpi;
        EXPECT_EQ(scan.card.top, c.top) << c.dpi;
        EXPECT_EQ(scan.card.right - scan.card.left, c.cardWidth) << c.dpi;
        EXPECT_EQ(scan.card.bottom - scan.card.top, c.cardHeight) << c.dpi;
        // Samples the first byte of a three-byte pixel one column left of the card, where the
        // bed's grey 22 must show. The next check looks five pixels inside, clear of the edge.
        EXPECT_EQ(scan.image.row(scan.card.top + 5)[3 * (scan.card.left - 1)], 22) << c.dpi;
        EXPECT_EQ(scan.image.row(scan.card.top + 5)[3 * (scan.card.left + 5)], 255) << c.dpi;
    }
}

TEST(ScanMaker, SkewTurnsTheCardAboutItsCentreOnABedGrownToHoldIt) {
    std::string error;
    auto design = loadDesign(defaultDesignPath(), &error);
    ASSERT_TRUE(design.has_value()) << error;
    platform::Image card = platform::Image::blank(design->width, design->height, platform::PixelFormat::Bgr24, 255);
    std::vector<std::uint8_t> mask(static_cast<std::size_t>(design->width) * static_cast<std::size_t>(design->height), 1);
    for (double degrees : {2.0, -1.5}) {
        for (int dpi : {300, 150}) {
            // The unturned scan is the baseline for the growth and margins of the turned one.
            const Scan straight = layOnBed(card, mask, *design, dpi, 2.29, 0.42);
            const Scan scan = layOnBed(card, mask, *design, dpi, 2.29, 0.42, degrees);
            const int w = straight.card.right - straight.card.left, h = straight.card.bottom - straight.card.top;
            const double a = degrees * 3.14159265358979323846 / 180;
            // The growth is the turned bounding box less the card's size, rounded up. For 2
            // degrees at 300 dpi the width is 1011.38 + 22.27 - 1012 = 21.65, so 22, and the
            // height grows by 35.
            const int growX = static_cast<int>(std::ceil(w * std::cos(a) + h * std::fabs(std::sin(a)) - w));
            const int growY = static_cast<int>(std::ceil(w * std::fabs(std::sin(a)) + h * std::cos(a) - h));
            EXPECT_EQ(scan.image.width, straight.image.width + growX);
            EXPECT_EQ(scan.image.height, straight.image.height + growY);
            // Integer division gives the left and top the smaller half of an odd growth: of 35
            // rows, 17 go above the card.
            EXPECT_EQ(scan.card.left, straight.card.left + growX / 2);
            EXPECT_EQ(scan.card.top, straight.card.top + growY / 2);
            EXPECT_EQ(scan.skewDegrees, degrees);
            // The corners: a card's width and height apart, the top edge at the card's angle, and
            // the turned outline's bounding box where the straight card's margins put it.
            const Point* k = scan.corners;
            EXPECT_NEAR(std::hypot(k[1].x - k[0].x, k[1].y - k[0].y), w, 1e-9);
            EXPECT_NEAR(std::hypot(k[3].x - k[0].x, k[3].y - k[0].y), h, 1e-9);
            // Scan rows count downwards, so a positive angle here is a clockwise turn as viewed.
            EXPECT_NEAR(std::atan2(k[1].y - k[0].y, k[1].x - k[0].x), a, 1e-12);
            double top = 1e9, left = 1e9;
            for (int i = 0; i < 4; ++i) {
                top = std::min(top, k[i].y);
                left = std::min(left, k[i].x);
            }
            // The growth is rounded up and halved in whole pixels, so the turned outline may miss
            // the straight margin by a fraction of a pixel.
            EXPECT_NEAR(top, straight.card.top, 1.0) << degrees << " at " << dpi;
            EXPECT_NEAR(left, straight.card.left, 1.0) << degrees << " at " << dpi;
            // Across the top edge in the middle: bed above, card below.
            const int x = static_cast<int>((k[0].x + k[1].x) / 2);
            const double edge = (k[0].y + k[1].y) / 2;
            // Two rows either side of the edge leave room for the blending that bicubic turning
            // causes there.
            EXPECT_EQ(scan.image.row(static_cast<int>(edge) - 2)[3 * x], 22) << degrees << " at " << dpi;
            EXPECT_EQ(scan.image.row(static_cast<int>(edge) + 2)[3 * x], 255) << degrees << " at " << dpi;
            // Near the straight card's top-left corner: a card turned clockwise raises its left
            // end over it, one turned the other way leaves bed there.
            const std::uint8_t at = scan.image.row(scan.card.top + 3)[3 * (scan.card.left + 60)];
            // At 300 dpi the turned top edge passes this column about 16 pixels above the straight
            // card's top for 2 degrees, and nearly 12 below it for -1.5. The sample three rows
            // down is therefore card in one case and bed in the other, which pins down the
            // direction of the turn.
            EXPECT_EQ(at, degrees > 0 ? 255 : 22) << degrees << " at " << dpi;
        }
    }
}

} // namespace
