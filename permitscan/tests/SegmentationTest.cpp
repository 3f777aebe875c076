#include "TextSegmentation.h"

#include <gtest/gtest.h>

#include <vector>

using namespace permitscan;

namespace {

// A grey region, light (255) unless painted.
struct Region {
    int width, height;
    std::vector<std::uint8_t> pixels;
    Region(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, 255) {}
    void paint(int top, int bottom, int left, int right, std::uint8_t value = 0) { // bounds exclusive
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) pixels[static_cast<std::size_t>(y) * width + x] = value;
    }
    std::uint8_t& at(int y, int x) { return pixels[static_cast<std::size_t>(y) * width + x]; }
    PassImage image() const { return {pixels.data(), width, height, width}; }
};

TEST(Otsu, ThresholdsAndEdgeCases) {
    Region uniform(10, 10);
    EXPECT_EQ(otsuThreshold(uniform.pixels.data(), 10, 10), 254); // all variances 0: the last candidate wins
    Region twoLevels(10, 10);
    twoLevels.paint(0, 5, 0, 10, 50);
    twoLevels.paint(5, 10, 0, 10, 200);
    // Every split between 51 and 200 separates the levels equally well: the last one wins.
    EXPECT_EQ(otsuThreshold(twoLevels.pixels.data(), 10, 10), 200);
    Region skewed(10, 10);
    skewed.paint(0, 2, 0, 10, 20);
    skewed.paint(2, 10, 0, 10, 180);
    EXPECT_EQ(otsuThreshold(skewed.pixels.data(), 10, 10), 180);
    EXPECT_EQ(otsuThreshold(uniform.pixels.data(), 0, 10), -1);
    EXPECT_EQ(otsuThreshold(uniform.pixels.data(), 10, -1), -1);
}

TEST(Ladders, OrderAndClamping) {
    EXPECT_EQ(thresholdLadder(100), (std::array<int, 15>{100, 116, 84, 68, 132, 52, 148, 36, 164, 20, 180, 4, 196, 0, 212}));
    EXPECT_EQ(thresholdLadder(250)[1], 255);
    EXPECT_EQ(thresholdLadder(250)[14], 255);
}

TEST(MarginRect, Bounds) {
    const MarginRect rect = marginRect(40, 30);
    EXPECT_EQ(rect.top, 1);
    EXPECT_EQ(rect.bottom, 27);
    EXPECT_EQ(rect.left, 1);
    EXPECT_EQ(rect.right, 38);
}

// Lines of 20, 22 and 21 rows: the average is 21, every line becomes 29 rows, padded by 4, 3 and
// 4 rows above. Column 0 (outside the margins) carries each row's number, to see which row went
// where.
TEST(SplitLines, StacksThreeLinesSideBySide) {
    Region region(40, 120);
    for (int y = 0; y < region.height; ++y) region.at(y, 0) = static_cast<std::uint8_t>(y + 130);
    region.paint(10, 30, 5, 30);
    region.paint(45, 67, 5, 30);
    region.paint(80, 101, 5, 30);
    Segmenter segmenter;
    PassImage stacked;
    ASSERT_TRUE(segmenter.splitLines(region.pixels.data(), 40, 120, marginRect(40, 120), 128, 3, stacked));
    EXPECT_EQ(stacked.width, 120);
    EXPECT_EQ(stacked.stride, 120);
    EXPECT_EQ(stacked.height, 29);
    const int tops[3] = {6, 42, 76};
    for (int k = 0; k < 3; ++k)
        for (int r = 0; r < 29; r += 7) EXPECT_EQ(stacked.pixels[r * 120 + k * 40], tops[k] + r + 130) << k << " " << r;
}

struct SplitCase {
    const char* name;
    std::vector<std::pair<int, int>> lines; // painted rows [first, second)
    int lineCount;
};

TEST(SplitLines, Failures) {
    const SplitCase cases[] = {
        {"LastLineTouchesTheBottomMargin", {{10, 30}, {45, 67}, {95, 120}}, 3},
        {"WrongNumberOfLines", {{10, 30}, {45, 67}}, 3},
        {"PaddedLinesOverlap", {{10, 30}, {33, 53}, {80, 100}}, 3},
        {"LineTallerThanAverageByTen", {{10, 20}, {40, 70}}, 2},
        {"LinesOfEightRowsOrLess", {{10, 18}, {40, 48}}, 2},
    };
    for (const auto& c : cases) {
        Region region(40, 120);
        for (auto [first, last] : c.lines) region.paint(first, last, 5, 30);
        Segmenter segmenter;
        PassImage stacked;
        EXPECT_FALSE(segmenter.splitLines(region.pixels.data(), 40, 120, marginRect(40, 120), 128, c.lineCount, stacked)) << c.name;
    }
}

TEST(SplitLines, SingleInkPixelRowsAreEmpty) {
    Region region(40, 120);
    region.paint(10, 30, 5, 30);
    region.paint(50, 70, 5, 30);
    region.at(40, 20) = 0; // a speck between the lines does not start a third one
    Segmenter segmenter;
    PassImage stacked;
    EXPECT_TRUE(segmenter.splitLines(region.pixels.data(), 40, 120, marginRect(40, 120), 128, 2, stacked));
}

TEST(SegmentColumns, BoxesFromColumnRuns) {
    Region region(40, 20);
    region.paint(5, 15, 3, 8);     // a character
    region.paint(5, 15, 10, 14);   // and another touching the next one...
    region.paint(8, 12, 14, 17);   // ...in some columns: one box
    region.at(9, 22) = 0;          // a single noise pixel still makes a box
    region.paint(5, 10, 38, 39);   // ink at the right bound: a box of one column
    Segmenter segmenter;
    std::vector<CharBox> boxes;
    ASSERT_TRUE(segmenter.segmentColumns(region.image(), marginRect(40, 20), 128, boxes));
    ASSERT_EQ(boxes.size(), 4u);
    const int expected[4][3] = {{3, 7, 50}, {10, 16, 52}, {22, 22, 1}, {38, 38, 5}}; // left, right, inkCount
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(boxes[static_cast<std::size_t>(i)].left, expected[i][0]) << i;
        EXPECT_EQ(boxes[static_cast<std::size_t>(i)].right, expected[i][1]) << i;
        EXPECT_EQ(boxes[static_cast<std::size_t>(i)].inkCount, expected[i][2]) << i;
        EXPECT_EQ(boxes[static_cast<std::size_t>(i)].top, 1);
        EXPECT_EQ(boxes[static_cast<std::size_t>(i)].bottom, 17);
    }
}

TEST(SegmentColumns, BoxPoolLimit) {
    struct Case {
        const char* name;
        int boxes;
        int trailingColumns; // empty columns after the last box, inside the margins
        bool succeeds;
    };
    const Case cases[] = {{"Exactly512", 512, 0, true}, {"FiveHundredThirteen", 513, 0, false}, {"FullPoolThenEmptyColumns", 512, 3, false}};
    for (const auto& c : cases) {
        // Boxes one column wide every other column from column 1; the last one ends at the right
        // bound unless empty columns follow.
        const int width = 2 * c.boxes + 1 + c.trailingColumns;
        Region region(width, 10);
        for (int b = 0; b < c.boxes; ++b) region.paint(2, 6, 1 + 2 * b, 2 + 2 * b);
        Segmenter segmenter;
        std::vector<CharBox> boxes;
        MarginRect rect = marginRect(width, 10);
        rect.right = 2 * c.boxes - 1 + c.trailingColumns;
        EXPECT_EQ(segmenter.segmentColumns(region.image(), rect, 128, boxes), c.succeeds) << c.name;
        EXPECT_EQ(boxes.size(), c.succeeds ? static_cast<std::size_t>(c.boxes) : 0u) << c.name;
    }
}

CharBox boxAt(int top, int bottom, int left, int right) {
    CharBox box;
    box.top = top;
    box.bottom = bottom;
    box.left = left;
    box.right = right;
    box.boxHeight = bottom - top + 1;
    box.boxWidth = right - left + 1;
    return box;
}

TEST(TightenBox, ShrinksToInkRowsThenColumns) {
    Region region(30, 30);
    region.paint(8, 20, 12, 15);
    region.at(25, 5) = 0; // outside the box's columns: ignored
    CharBox box = boxAt(1, 27, 10, 16);
    tightenBox(box, region.image(), 128);
    EXPECT_EQ(box.top, 8);
    EXPECT_EQ(box.bottom, 19);
    EXPECT_EQ(box.left, 12);
    EXPECT_EQ(box.right, 14);
    EXPECT_EQ(box.boxHeight, 12);
    EXPECT_EQ(box.boxWidth, 3);

    CharBox empty = boxAt(2, 5, 2, 5);
    tightenBox(empty, Region(10, 10).image(), 128); // no ink: every edge stays
    EXPECT_EQ(empty.boxHeight, 4);
    EXPECT_EQ(empty.boxWidth, 4);
}

TEST(BoxImage, InkIsAtMostTheThreshold) {
    Region region(6, 4);
    region.at(1, 1) = 100;
    region.at(1, 2) = 101;
    region.at(2, 1) = 0;
    const CharBox box = boxAt(1, 2, 1, 2);
    std::uint8_t out[4];
    boxImage(box, region.image(), 100, out);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 4), (std::vector<std::uint8_t>{1, 0, 1, 0}));
}

} // namespace
