#include "ScanModel.h"
#include "GreyPlane.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

using namespace glyphtrain;

namespace {

double mean(const GreyPlane& plane) {
    return std::accumulate(plane.values.begin(), plane.values.end(), 0.0) /
           static_cast<double>(plane.values.size());
}

GreyPlane checkerboard(int width, int height, int cell) {
    GreyPlane plane(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            plane.at(x, y) = ((x / cell + y / cell) % 2) ? 255.0f : 0.0f;
    return plane;
}

TEST(GreyPlane, ResampleKeepsTheLightAndInterpolates) {
    // Shrinking averages areas: a one-pixel checkerboard at half size is flat grey, at a third
    // (odd cells) still keeps its mean.
    const GreyPlane board = checkerboard(12, 12, 1);
    const GreyPlane half = resample(board, 6, 6);
    for (float v : half.values)
        EXPECT_NEAR(v, 127.5, 1e-3);
    EXPECT_NEAR(mean(resample(board, 5, 7)), mean(board), 1.0);
    // Enlarging interpolates between neighbours and keeps a constant plane constant.
    GreyPlane ramp(2, 1);
    ramp.at(0, 0) = 0, ramp.at(1, 0) = 100;
    const GreyPlane wide = resample(ramp, 8, 1);
    EXPECT_FLOAT_EQ(wide.at(0, 0), 0);
    EXPECT_FLOAT_EQ(wide.at(7, 0), 100);
    for (int x = 1; x < 8; ++x)
        EXPECT_GE(wide.at(x, 0), wide.at(x - 1, 0));
    for (float v : resample(GreyPlane(3, 3, 77), 10, 9).values)
        EXPECT_NEAR(v, 77, 1e-3);
    EXPECT_TRUE(resample(GreyPlane(), 4, 4).values.size() == 16u);
}

TEST(ScanModel, ShearLeansTopToTheRight) {
    GreyPlane bar(9, 21, 255);
    for (int y = 0; y < 21; ++y)
        bar.at(4, y) = 0;
    const GreyPlane leaning = sheared(bar, 0.2, 255);
    EXPECT_EQ(leaning.height, 21);
    EXPECT_EQ(leaning.width, 9 + 2 * 2); // 0.2 x 10 rows either side of the middle
    auto darkest = [&](int y) {
        int best = 0;
        for (int x = 1; x < leaning.width; ++x)
            if (leaning.at(x, y) < leaning.at(best, y)) best = x;
        return best;
    };
    EXPECT_EQ(darkest(10), 4 + 2);
    EXPECT_EQ(darkest(0), 4 + 2 + 2);
    EXPECT_EQ(darkest(20), 4 + 2 - 2);
    // No shear, no change.
    EXPECT_EQ(sheared(bar, 0, 255).values, bar.values);
}

TEST(ScanModel, CutsBreakStrokesWithPaper) {
    toolsupport::Random random(3);
    GreyPlane ink(30, 30, 0);
    cutStrokes(ink, 0, 3, 255, random);
    EXPECT_EQ(*std::max_element(ink.values.begin(), ink.values.end()), 0.0f);
    cutStrokes(ink, 1, 3, 255, random);
    const auto paper = std::count_if(ink.values.begin(), ink.values.end(), [](float v) { return v > 250; });
    // A 3-pixel cut across a 30-pixel square: between one and two diagonals' worth of pixels.
    EXPECT_GE(paper, 30 * 2);
    EXPECT_LE(paper, 43 * 4);
}

TEST(ScanModel, LightRampAndNoiseKeepTheMean) {
    GreyPlane plane(40, 20, 128);
    addLightRamp(plane, 40, 0); // brighter to the right
    EXPECT_NEAR(mean(plane), 128, 1e-3);
    EXPECT_LT(plane.at(0, 10), plane.at(39, 10));
    EXPECT_FLOAT_EQ(plane.at(5, 0), plane.at(5, 19));
    toolsupport::Random random(1);
    GreyPlane noisy(100, 100, 128);
    addNoise(noisy, 5, random);
    EXPECT_NEAR(mean(noisy), 128, 0.5);
    EXPECT_GT(*std::max_element(noisy.values.begin(), noisy.values.end()), 135.0f);
}

TEST(ScanModel, JpegLosesMoreAtLowerQuality) {
    // A flat picture stays flat (its level moves by at most the quantisation of the block
    // mean); out-of-range values are clamped as in an 8-bit picture.
    GreyPlane flat(13, 11, 200);
    jpegRoundTrip(flat, 30, 3, 5);
    for (float v : flat.values) {
        EXPECT_NEAR(v, 200, 2);
        EXPECT_FLOAT_EQ(v, flat.values[0]);
    }
    GreyPlane bright(8, 8, 300);
    jpegRoundTrip(bright, 90, 0, 0);
    for (float v : bright.values)
        EXPECT_NEAR(v, 255, 0.5);
    // Sharp edges ring, the more the coarser the quantisation.
    auto error = [](int quality) {
        const GreyPlane original = checkerboard(24, 24, 3);
        GreyPlane copy = original;
        jpegRoundTrip(copy, quality, 2, 6);
        double sum = 0;
        for (std::size_t i = 0; i < copy.values.size(); ++i)
            sum += std::abs(copy.values[i] - original.values[i]);
        return sum / static_cast<double>(copy.values.size());
    };
    const double fine = error(95), medium = error(60), coarse = error(20);
    EXPECT_LT(fine, 6.0);
    EXPECT_LT(fine, medium);
    EXPECT_LT(medium, coarse);
}

} // namespace
