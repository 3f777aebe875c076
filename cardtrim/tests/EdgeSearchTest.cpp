// The edge scans on profiles and segment lists made up for each case.
#include "EdgeSearch.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

using namespace cardtrim;

namespace {

// ---- Thresholds and masks ----

TEST(Thresholds, FixedAndAutomatic) {
    struct Case {
        const char* what;
        std::int32_t threshold, sub, min, mean;
        // Worked through, with sub 20 and min 80: mean 200 gives 200 - 20 = 180, so first is the
        // smaller of 80 and 180, second the larger; mean 70 gives 50 and 80. A mean at or below
        // sub makes first -1, and results stay within -1 to 255, even for INT_MIN and INT_MAX.
        std::int32_t first, second;
    };
    const Case cases[] = {
        {"fixed", 140, 20, 80, 30, 140, 80},
        {"fixed, other negative values stand", -7, 20, 80, 30, -1, 80}, // -7 and -1 make the same mask
        {"automatic, dark background", -1, 20, 80, 15, -1, 80},
        {"automatic, mean equal to sub", -1, 20, 80, 20, -1, 80},
        {"automatic, bright background", -1, 20, 80, 200, 80, 180},
        {"automatic, between", -1, 20, 80, 70, 50, 80},
        {"extreme settings do not overflow", -1, INT_MIN, INT_MAX, 100, 255, 255},
        {"extreme settings do not overflow", -1, INT_MAX, INT_MIN, 100, -1, -1},
    };
    for (const Case& c : cases) {
        const TrimSettings s{c.threshold, c.sub, c.min, 1012, 478, 500};
        EXPECT_EQ(firstThreshold(s, c.mean), c.first) << c.what;
        EXPECT_EQ(secondThreshold(s, c.mean), c.second) << c.what;
    }
}

TEST(Masks, BackgroundMeanAndSignedThresholds) {
    // 16 x 3 pixels; byte 1 of column x in row y is x * 10 + y, so column means are x * 10 + 1.
    const int width = 16, height = 3;
    const std::size_t stride = (24 * width + 31) / 32 * 4;
    // The zeros in bytes 0 and 2 show that byte 1 alone decides the results; reading another
    // channel would fail the mean and the mask counts.
    std::vector<std::uint8_t> bytes(stride * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bytes[y * stride + 3 * x + 1] = static_cast<std::uint8_t>(x * 10 + y);
    const SourceImage image{bytes.data(), width, height, stride};
    // Columns 5 to 14 are averaged, giving 96; all sixteen columns would give 76.
    EXPECT_EQ(backgroundMean(image), (51 + 61 + 71 + 81 + 91 + 101 + 111 + 121 + 131 + 141) / 10);

    const std::size_t maskStride = (8 * width + 31) / 32 * 4;
    // The 0x55 fill is neither mask value, so a pixel the pass failed to write would show up.
    std::vector<std::uint8_t> mask(maskStride * height, 0x55);
    // The threshold must be compared as a signed number: every byte exceeds -1, whereas -1
    // narrowed to a byte would be 255 and turn the mask black. The count arrays may be null when
    // just the mask is wanted.
    maskPass(image, -1, mask.data(), maskStride, nullptr, nullptr);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            EXPECT_EQ(mask[y * maskStride + x], 0xFF);
    maskPass(image, 255, mask.data(), maskStride, nullptr, nullptr);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            EXPECT_EQ(mask[y * maskStride + x], 0x00);
    // Starting at 99 proves that the pass sets the counts itself and does not add to what the
    // caller left there.
    std::vector<std::int32_t> columns(width, 99), rows(height, 99);
    maskPass(image, 100, mask.data(), maskStride, columns.data(),
             rows.data()); // bright where x * 10 + y > 100
    for (int x = 0; x < width; ++x)
        EXPECT_EQ(mask[2 * maskStride + x], x * 10 + 2 > 100 ? 0xFF : 0x00);
    EXPECT_EQ(columns[10], 2); // 101 and 102 but not 100
    EXPECT_EQ(columns[9], 0);
    EXPECT_EQ(columns[11], 3);
    // Columns count bright pixels but rows count dark ones: in row 0, x * 10 > 100 fails for
    // columns 0 to 10, which makes 11. The left edge search takes the first kind, the top and
    // bottom searches the second.
    EXPECT_EQ(rows[0], 11);
    EXPECT_EQ(rows[1], 10);
}

// ---- Left edge ----

TEST(LeftEdge, TwoPhases) {
    // The limit applies to both kinds of pixel. A column with 10 bright pixels has 100 - 10 = 90
    // dark ones, more than 60, and so qualifies in phase 1; one with 80 bright pixels ends phase
    // 2.
    const std::int32_t H = 100, white = 60;
    struct Case {
        const char* what;
        std::vector<std::int32_t> darkColumns;   // columns with 90 dark pixels (10 bright)
        std::vector<std::int32_t> brightColumns; // columns with 80 bright pixels
        std::int32_t left;
    };
    // Phase 1 looks at columns 5 to 39 here, as 120 / 3 = 40 is excluded. In the first case the
    // bright column 9 is passed over because phase 2 starts at 12; in the second it starts at 0
    // and so finds column 3.
    const Case cases[] = {
        {"columns 7 and 12 qualify: start at 12", {7, 12}, {9, 20}, 20},
        {"a single qualifying column: start at 0", {7}, {3, 20}, 3},
        {"columns below 5 do not count in phase 1", {2, 3, 40}, {1, 45}, 1},
        {"phase 1 stops at width / 3", {5, 40}, {2, 41}, 2},
        {"no bright column: 0", {5, 6}, {}, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::int32_t> bright(120, 50); // neither dark (50 <= 60) nor bright (50 <= 60)
        for (auto x : c.darkColumns)
            bright[x] = 10;
        for (auto x : c.brightColumns)
            bright[x] = 80;
        EXPECT_EQ(findLeftEdge(bright.data(), 120, H, white), c.left) << c.what;
    }
    // Narrow images skip phase 1 (width / 3 <= 5).
    std::vector<std::int32_t> narrow = {10, 10, 10, 10, 10, 10, 10, 80, 10, 10, 10, 10, 10, 10, 10, 10, 10};
    // Phase 2 still runs from column 0 and takes the first bright column.
    EXPECT_EQ(findLeftEdge(narrow.data(), 17, H, white), 7);
    // A count equal to the limit does not qualify.
    std::vector<std::int32_t> equal(60, 60);
    EXPECT_EQ(findLeftEdge(equal.data(), 60, H, white), 0);
}

// ---- Top and bottom edges ----

struct RowCase {
    const char* what;
    std::vector<std::pair<std::int32_t, std::int32_t>> rows; // row index (from the border), dark count
    std::int32_t edge;                                       // from the border
};

TEST(TopEdge, SecondHitsWithinTwentyRows) {
    const std::int32_t white = 100;
    // Phase 1 wants two rows with more than 100 dark pixels, starting at row 1; phase 2 then
    // starts at the second of them, or at row 0 if there are not two. The edge is the second row
    // with fewer than 100. In the first case rows 1 and 2 are the dark hits and rows 5 and 6 the
    // light ones, hence 6.
    const RowCase cases[] = {
        {"dark rows 0-4, then light", {{0, 500}, {1, 500}, {2, 500}, {3, 500}, {4, 500}}, 6},
        {"row 0 is skipped in phase 1", {{0, 500}, {1, 500}}, 3},
        {"one dark row: phase 2 from row 0", {{3, 500}}, 1},
        {"a row equal to the limit meets neither", {{0, 500}, {1, 500}, {2, 500}, {3, 100}, {4, 100}}, 6},
        {"no light rows: top 0",
         {{0, 500},  {1, 500},  {2, 500},  {3, 500},  {4, 500},  {5, 500},  {6, 500},
          {7, 500},  {8, 500},  {9, 500},  {10, 500}, {11, 500}, {12, 500}, {13, 500},
          {14, 500}, {15, 500}, {16, 500}, {17, 500}, {18, 500}, {19, 500}},
         0},
        {"light rows need not be adjacent", {{1, 500}, {2, 500}, {3, 20}, {4, 500}, {5, 500}, {6, 500}}, 7},
    };
    for (const RowCase& c : cases) {
        std::vector<std::int32_t> dark(40, 10);
        for (auto [row, count] : c.rows)
            dark[row] = count;
        EXPECT_EQ(findTopEdge(dark.data(), 40, white), c.edge) << c.what;
        // The bottom edge is the mirror image: row r from the top is row H-1-r from the bottom,
        // and a default of 0 is a default of H.
        std::vector<std::int32_t> mirrored(dark.rbegin(), dark.rend());
        // An edge of 6 from the top becomes 40 - 1 - 6 = 33.
        EXPECT_EQ(findBottomEdge(mirrored.data(), 40, white), c.edge == 0 ? 40 : 40 - 1 - c.edge) << c.what;
    }
}

TEST(BottomEdge, StopsTwentyRowsFromTheBottom) {
    // H = 20: phase 2 may go down to row 0 and no further.
    std::vector<std::int32_t> dark(20, 500);
    dark[0] = 10;
    EXPECT_EQ(findBottomEdge(dark.data(), 20, 100), 20); // a single light row
    dark[1] = 10;
    // Here 0 is a row that was found, the second light one going up, not a default; the bottom's
    // default is H.
    EXPECT_EQ(findBottomEdge(dark.data(), 20, 100), 0);
}

// ---- Right edge ----

lsd::LineSegment vertical(double x1, double x2, double length) {
    // The segment runs straight down from y = 10, so with equal x values its length is exactly the
    // one given.
    return {x1, 10.0, x2, 10.0 + length, 1.0, 0.125, 5.0};
}

TEST(RightEdge, CandidatesWithinTheStrictWindow) {
    struct Case {
        const char* what;
        std::vector<lsd::LineSegment> segments;
        std::int32_t right;
    };
    // 300 dpi, expectedRight 1100, W 2000: the window is 1070 < xa < 1130.
    const Case cases[] = {
        {"no segment: the expected edge", {}, 1100},
        {"xa 1070 is outside", {vertical(1070.9, 1070.9, 300)}, 1100},
        {"xa 1071 with xb 1073 is a candidate", {vertical(1071.2, 1073.9, 300)}, 1071},
        {"xb 1074 is too slanted", {vertical(1071.2, 1074.0, 300)}, 1100},
        {"xb may lie left of xa by 2", {vertical(1129.5, 1127.0, 300)}, 1129},
        {"xa 1130 is outside", {vertical(1130.0, 1130.0, 300)}, 1100},
        {"x2 in the window but not x1", {vertical(1060.0, 1080.0, 300)}, 1100},
        {"equal support: the first wins",
         {vertical(1099.5, 1099.5, 300), vertical(1100.5, 1100.5, 200)},
         1099},
        {"equal support: the first wins, other order",
         {vertical(1100.5, 1100.5, 200), vertical(1099.5, 1099.5, 300)},
         1100},
        {"two columns away does not support",
         {vertical(1090.5, 1090.5, 300), vertical(1110.5, 1110.5, 200), vertical(1112.5, 1112.5, 150)},
         1090},
        {"neighbours add up",
         {vertical(1090.5, 1090.5, 300), vertical(1110.5, 1110.5, 200), vertical(1111.5, 1111.5, 150)},
         1110},
        {"lengths truncate",
         {vertical(1090.5, 1090.5, 300.9), vertical(1110.5, 1110.5, 150.9), vertical(1111.5, 1111.5, 150.9)},
         1090},
    };
    for (const auto& c : cases)
        EXPECT_EQ(findRightEdge(c.segments.data(), c.segments.size(), 2000, 300, 1100), c.right) << c.what;
}

TEST(RightEdge, WindowEndsAtTheImageWidth) {
    // expectedRight = W = 1000 at 100 dpi: 990 < xa < 1000.
    const lsd::LineSegment segments[] = {vertical(1001.0, 1001.0, 500), vertical(995.5, 995.5, 50)};
    EXPECT_EQ(findRightEdge(segments, 2, 1000, 100, 1000), 995);
    // Passing a count of 1 leaves just the segment outside the image, and the expected edge is
    // returned.
    EXPECT_EQ(findRightEdge(segments, 1, 1000, 100, 1000), 1000);
}

TEST(RightEdge, KeepsTheFirstTwoHundredCandidates) {
    std::vector<lsd::LineSegment> segments(kMaxRightEdgeCandidates, vertical(1090.5, 1090.5, 1));
    segments.push_back(vertical(1110.5, 1110.5, 100000)); // the 201st candidate is not seen
    EXPECT_EQ(findRightEdge(segments.data(), segments.size(), 2000, 300, 1100), 1090);
    // With one short segment gone, the long one moves up to the last place kept and outweighs the
    // combined support of the others.
    segments.erase(segments.begin());
    EXPECT_EQ(findRightEdge(segments.data(), segments.size(), 2000, 300, 1100), 1110);
}

} // namespace
