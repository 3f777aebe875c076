// Straightening skewed cards before the crop: the angle measured from the long edges, a straight
// card left byte for byte as the plain crop leaves it, the settings key, and the crop of a card
// turned upright.
#include "Deskew.h"
#include "CardCrop.h"
#include "LineSegmentDetector.h"
#include "ScanFixture.h"
#include "TempFolder.h"

#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace cardtrim;

namespace {

SettingsSource withDeskew(std::int32_t deskew) {
    return [deskew](std::int32_t dpi) {
        TrimSettings s = defaultSettings(dpi);
        s.deskew = deskew;
        return std::optional<TrimSettings>(s);
    };
}

// The cards to draw: the reference renders when the repository is at hand, and the drawn one.
std::vector<fixture::Picture> cards() {
    std::vector<fixture::Picture> all = fixture::referenceCards();
    all.push_back(fixture::drawnCard());
    return all;
}

fixture::Scan skewedScan(const fixture::Picture& card, std::int32_t dpi, double degrees, std::uint32_t seed) {
    fixture::Placement placement = fixture::randomPlacement(dpi, seed);
    placement.skewDegrees = degrees;
    return fixture::drawScan(card, placement);
}

std::optional<CardSkew> measured(const fixture::Scan& scan) {
    std::vector<lsd::LineSegment> segments;
    lsd::Workspace workspace;
    const lsd::BytePlane byte0{scan.bytes.data(), scan.width, scan.height, scan.stride, 3};
    if (!lsd::detectSegments(byte0, lsd::Parameters{}, segments, workspace)) return std::nullopt;
    return measureSkew(segments.data(), segments.size(), defaultSettings(scan.dpi).cardWidth, scan.width,
                       scan.height);
}

// ---- The angle ----

TEST(DeskewAngle, WithinFiveHundredthsOfADegreeFromMinusTwoToTwo) {
    const auto all = cards();
    double worst = 0;
    int scans = 0;
    for (std::int32_t dpi : {300, 200}) {
        for (int step = -8; step <= 8; ++step) {
            const double degrees = step * 0.25;
            const auto& card = all[static_cast<std::size_t>(step + 8) % all.size()];
            const fixture::Scan scan =
                skewedScan(card, dpi, degrees, static_cast<std::uint32_t>(100 + step + dpi));
            const auto skew = measured(scan);
            ASSERT_TRUE(skew) << degrees << " degrees at " << dpi << " dpi";
            EXPECT_NEAR(skew->degrees, degrees, 0.05) << dpi << " dpi";
            // The centre to turn about lies near the card's.
            EXPECT_NEAR(skew->centreX, (scan.card.left + scan.card.right) / 2.0, 0.05 * scan.width);
            EXPECT_NEAR(skew->centreY, (scan.card.top + scan.card.bottom) / 2.0, 0.05 * scan.height);
            worst = std::max(worst, std::fabs(skew->degrees - degrees));
            ++scans;
        }
    }
    std::printf("%d scans: largest angle error %.4f degrees\n", scans, worst);
}

TEST(DeskewAngle, NothingWithoutALongNearHorizontalSegment) {
    const lsd::LineSegment segments[] = {
        {10, 10, 10, 600, 2, 0.125, 50},   // vertical: a short edge
        {10, 10, 300, 12, 2, 0.125, 50},   // too short for a long edge at 300 dpi
        {10, 10, 1000, 110, 2, 0.125, 50}, // 5.8 degrees: more than a card is ever skewed
    };
    EXPECT_FALSE(measureSkew(segments, 3, 1012, 1087, 657));
    EXPECT_FALSE(measureSkew(segments, 0, 1012, 1087, 657));
}

TEST(DeskewAngle, EndsInEitherOrderAndOutliersLeftOut) {
    // Both long edges at 1 degree (one given right to left), and a long segment 2 degrees off
    // the longest, which is not taken.
    const double slope = std::tan(1.0 * 3.14159265358979323846 / 180);
    const lsd::LineSegment segments[] = {
        {40, 20, 40 + 900, 20 + 900 * slope, 2, 0.125, 50},
        {40 + 800, 640 + 800 * slope, 40, 640, 2, 0.125, 50},
        {40, 300, 40 + 500, 300 + 500 * std::tan(3.0 * 3.14159265358979323846 / 180), 2, 0.125, 50},
    };
    const auto skew = measureSkew(segments, 3, 1012, 1087, 657);
    ASSERT_TRUE(skew);
    EXPECT_NEAR(skew->degrees, 1.0, 1e-9);
    EXPECT_NEAR(skew->centreY, (20 + 450 * slope + 640 + 400 * slope) / 2, 1e-9);
}

TEST(DeskewAngle, EdgesBrokenIntoPiecesAreJoinedAlongTheirLine) {
    // Each long edge at 1.5 degrees in six pieces of 150 pixels with gaps of 12: none is long
    // enough alone (a third of 1012), together they are.
    const double slope = std::tan(1.5 * 3.14159265358979323846 / 180);
    std::vector<lsd::LineSegment> segments;
    for (double y0 : {20.0, 640.0})
        for (int k = 0; k < 6; ++k) {
            const double x1 = 40 + 162.0 * k, x2 = x1 + 150;
            // The detector gives some pieces right to left.
            if (k % 2 == 0) segments.push_back({x1, y0 + (x1 - 40) * slope, x2, y0 + (x2 - 40) * slope, 2, 0.125, 50});
            else segments.push_back({x2, y0 + (x2 - 40) * slope, x1, y0 + (x1 - 40) * slope, 2, 0.125, 50});
        }
    const auto skew = measureSkew(segments.data(), segments.size(), 1012, 1087, 700);
    ASSERT_TRUE(skew);
    EXPECT_NEAR(skew->degrees, 1.5, 1e-6);
    const double middle = 40 + (162.0 * 5 + 150) / 2 - 40;
    EXPECT_NEAR(skew->centreY, (20 + 640) / 2.0 + middle * slope, 1e-6);
}

TEST(DeskewAngle, PiecesOnDifferentLinesAreNotJoined) {
    // Parallel pieces, each on a line of its own (text baselines 20 pixels apart), and pieces on
    // one line but 3 degrees apart in angle: no edge.
    std::vector<lsd::LineSegment> segments;
    for (int k = 0; k < 6; ++k) {
        const double x1 = 40 + 162.0 * k;
        segments.push_back({x1, 100.0 + 20 * k, x1 + 150, 100.0 + 20 * k, 2, 0.125, 50});
        const double tilt = (k % 2 == 0 ? 1.5 : -1.5) * 3.14159265358979323846 / 180;
        segments.push_back({x1, 400, x1 + 150 * std::cos(tilt), 400 + 150 * std::sin(tilt), 2, 0.125, 50});
    }
    EXPECT_FALSE(measureSkew(segments.data(), segments.size(), 1012, 1087, 700));
}

// A card of one colour on the bed, turned by `degrees` with hard steps: each pixel is the card's
// or the bed's by where its centre falls, as a sharpening scanner or a render gives it.
fixture::Scan hardEdgedScan(double degrees) {
    fixture::Scan scan;
    scan.dpi = 300;
    scan.width = 1120;
    scan.height = 720;
    scan.stride = (static_cast<std::size_t>(3 * scan.width) + 3) / 4 * 4;
    scan.bytes.assign(scan.stride * static_cast<std::size_t>(scan.height), 22);
    const double cx = scan.width / 2.0, cy = scan.height / 2.0, halfW = 1012 / 2.0, halfH = 638 / 2.0;
    const double c = std::cos(degrees * 3.14159265358979323846 / 180), s = std::sin(degrees * 3.14159265358979323846 / 180);
    for (int y = 0; y < scan.height; ++y)
        for (int x = 0; x < scan.width; ++x) {
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            const double u = c * dx + s * dy, v = -s * dx + c * dy;
            if (std::fabs(u) <= halfW && std::fabs(v) <= halfH) std::memset(scan.pixel(x, y), 236, 3);
        }
    return scan;
}

TEST(DeskewAngle, HardSteppedEdgesOfASkewedCardAreMeasured) {
    for (double degrees : {1.0, 1.5, 2.0, -1.5}) {
        const auto skew = measured(hardEdgedScan(degrees));
        ASSERT_TRUE(skew) << degrees;
        EXPECT_NEAR(skew->degrees, degrees, 0.05);
    }
}

// ---- Straight cards and the key ----

// The crop of a copy of the scan with the given deskew value, and what the straightening did.
struct Cropped {
    std::int32_t result, width, height;
    std::vector<std::uint8_t> bytes;
    DeskewReport report;
};

Cropped cropped(const fixture::Scan& scan, const SettingsSource& settings) {
    Cropped c{0, scan.width, scan.height, scan.bytes, {}};
    c.result = cropCard(c.bytes.data(), &c.width, &c.height, 24, scan.dpi, settings, nullptr, &c.report);
    return c;
}

TEST(DeskewStraightCard, CroppedByteForByteAsWithoutDeskew) {
    const auto all = cards();
    for (std::int32_t dpi : {100, 150, 200, 300}) {
        for (std::uint32_t seed = 1; seed <= 3; ++seed) {
            const fixture::Scan scan =
                fixture::drawScan(all[seed % all.size()], fixture::randomPlacement(dpi, seed * 31 + 7));
            const Cropped off = cropped(scan, withDeskew(0));
            const Cropped on = cropped(scan, withDeskew(1));
            ASSERT_EQ(off.result, kCropOk);
            EXPECT_EQ(on.result, off.result);
            EXPECT_EQ(on.width, off.width);
            EXPECT_EQ(on.height, off.height);
            EXPECT_TRUE(on.bytes == off.bytes) << dpi << " dpi, seed " << seed; // the whole buffer
            EXPECT_TRUE(on.report.measured);
            EXPECT_FALSE(on.report.turned) << on.report.degrees << " degrees measured";
        }
    }
}

TEST(DeskewSettings, KeyMissingZeroOrNotOneLeavesTheCropAsItWas) {
    testing_support::TempFolder folder;
    const fixture::Scan scan = skewedScan(fixture::drawnCard(), 300, 1.5, 9);
    const std::string path = platform::joinPath(folder.path(), "IDCardDeskewConfig.ini");
    auto fromFile = [&](std::int32_t dpi) {
        return std::optional<TrimSettings>(readTrimSettings(path, dpi));
    };
    const Cropped missingFile = cropped(scan, fromFile);
    ASSERT_EQ(missingFile.result, kCropOk);
    struct Case {
        const char* text;
        bool turns;
    };
    const Case cases[] = {
        {"[Width]\nwidth300=1012\n", false},                                     // no [General] section
        {"[General]\nDeskew=0\n", false},      {"[General]\nDeskew=2\n", false}, // only 1 turns it on
        {"[General]\nOther=1\n", false},       {"[Width]\nDeskew=1\n", false}, // the key belongs to [General]
        {"[General]\r\nDeskew = 1\r\n", true},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(platform::writeWholeFile(path, c.text, std::strlen(c.text)));
        EXPECT_EQ(readTrimSettings(path, 300).deskew == 1, c.turns) << c.text;
        EXPECT_EQ(readTrimSettings(path, 100).deskew == 1, c.turns) << c.text; // one key for all resolutions
        const Cropped withFile = cropped(scan, fromFile);
        ASSERT_EQ(withFile.result, kCropOk);
        EXPECT_EQ(withFile.report.turned, c.turns) << c.text;
        EXPECT_EQ(withFile.bytes == missingFile.bytes, !c.turns) << c.text;
    }
}

// ---- Skewed cards ----

// The mean difference of byte 1 between two crops over their common part away from the borders,
// at the best of the shifts of up to 2 pixels either way.
double difference(const Cropped& a, const Cropped& b) {
    const auto strideOf = [](std::int32_t w) { return static_cast<std::size_t>((24 * w + 31) / 32 * 4); };
    const int width = std::min(a.width, b.width), height = std::min(a.height, b.height);
    double best = 1e9;
    for (int sy = -2; sy <= 2; ++sy)
        for (int sx = -2; sx <= 2; ++sx) {
            double sum = 0;
            int n = 0;
            for (int y = 10; y < height - 10; y += 2)
                for (int x = 10; x < width - 10; x += 2) {
                    const int v = a.bytes[static_cast<std::size_t>(y) * strideOf(a.width) +
                                          3 * static_cast<std::size_t>(x) + 1];
                    const int w = b.bytes[static_cast<std::size_t>(y + sy) * strideOf(b.width) +
                                          3 * static_cast<std::size_t>(x + sx) + 1];
                    sum += std::abs(v - w);
                    ++n;
                }
            best = std::min(best, sum / std::max(n, 1));
        }
    return best;
}

TEST(DeskewSkewedCard, CroppedLikeTheSameCardLyingStraight) {
    const auto all = cards();
    for (double degrees : {-2.0, -1.0, -0.5, 0.5, 1.25, 2.0}) {
        for (std::int32_t dpi : {300, 150}) {
            const auto& card = all[static_cast<std::size_t>(std::lround(4 * degrees + 8)) % all.size()];
            const auto seed = static_cast<std::uint32_t>(dpi + 40 * degrees + 80);
            const fixture::Scan scan = skewedScan(card, dpi, degrees, seed);
            const Cropped on = cropped(scan, withDeskew(1));
            const Cropped off = cropped(scan, withDeskew(0));
            const Cropped straight = cropped(skewedScan(card, dpi, 0, seed), withDeskew(0));
            const std::string what = std::to_string(degrees) + " degrees at " + std::to_string(dpi) + " dpi";
            ASSERT_EQ(on.result, kCropOk) << what;
            ASSERT_EQ(straight.result, kCropOk) << what;
            EXPECT_TRUE(on.report.turned) << what;
            EXPECT_NEAR(on.report.degrees, degrees, 0.05) << what;
            // The crop is the card's size, as for the card lying straight...
            EXPECT_NEAR(on.width, straight.width, 3) << what;
            EXPECT_NEAR(on.height, straight.height, 3) << what;
            // ... and shows what that one shows: the differences are those of the noise (about 4
            // between two scans) and the resampling, well below those of the plain crop.
            const double deskewed = difference(straight, on);
            const double plain = off.result == kCropOk ? difference(straight, off) : 255;
            std::printf("%s: mean difference %.1f deskewed, %.1f plain\n", what.c_str(), deskewed, plain);
            EXPECT_LT(deskewed, 9) << what;
            if (std::fabs(degrees) >= 1) {
                EXPECT_LT(1.5 * deskewed, plain) << what;
            }
        }
    }
}

TEST(DeskewSkewedCard, RefusedCropLeavesTheBufferUnchanged) {
    // A card turned by a degree, with a width setting that leaves nothing to crop.
    const fixture::Scan scan = skewedScan(fixture::drawnCard(), 300, 1.0, 3);
    const SettingsSource narrow = [](std::int32_t dpi) {
        TrimSettings s = defaultSettings(dpi);
        s.deskew = 1;
        s.cardWidth = -5000;
        return std::optional<TrimSettings>(s);
    };
    const Cropped refused = cropped(scan, narrow);
    EXPECT_EQ(refused.result, kCropFailed);
    EXPECT_TRUE(refused.report.turned);
    EXPECT_EQ(refused.width, scan.width);
    EXPECT_EQ(refused.height, scan.height);
    EXPECT_TRUE(refused.bytes == scan.bytes);
}

TEST(DeskewStraighten, TurnsAboutTheCentreAndFillsWithTheBed) {
    // A 41 x 30 image, bright square in the middle on a bed of 20; a quarter turn would show the
    // fill, a zero turn copies every byte.
    const std::int32_t W = 41, H = 30;
    const std::size_t stride = (24 * W + 31) / 32 * 4;
    std::vector<std::uint8_t> image(stride * H, 0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int k = 0; k < 3; ++k)
                image[static_cast<std::size_t>(y) * stride + 3 * static_cast<std::size_t>(x) + k] =
                    static_cast<std::uint8_t>(x >= 15 && x < 25 && y >= 10 && y < 20 ? 200 : 20 + k);
    const SourceImage source{image.data(), W, H, stride};
    const Colour bed = bedColour(source);
    EXPECT_EQ(bed.bytes[0], 20);
    EXPECT_EQ(bed.bytes[2], 22);
    std::vector<std::uint8_t> out(stride * H, 0xAB);
    const UprightFrame same{20.5, 15.0, H};
    straighten(source, {0.0, 20.5, 15.0}, same, bed, out.data());
    EXPECT_TRUE(out == image);
    straighten(source, {90.0, 20.5, 15.0}, same, Colour{{1, 2, 3}}, out.data());
    // The square stays where it was (its centre is the turning point); the image's left and right
    // ends come from rows above and below the image and take the fill.
    EXPECT_EQ(out[15 * stride + 3 * 20], 200);
    EXPECT_EQ(out[15 * stride + 3 * 0], 1);
    EXPECT_EQ(out[15 * stride + 3 * 40 + 2], 3);
    EXPECT_EQ(out[15 * stride + 3 * W], 0); // padding
}

} // namespace
