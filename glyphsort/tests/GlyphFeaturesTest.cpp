#include "GlyphFeatures.h"

#include "DictionaryFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <random>

using namespace glyphsort;
using glyphsort::fixture::Glyph;
using glyphsort::fixture::glyphFromRows;

namespace {

GlyphView view(const Glyph& glyph) { return {glyph.width, glyph.height, glyph.pixels.data()}; }

// The set cells of a grid as a rectangle [top..bottom] x [left..right], or false if the set
// cells do not form one filled rectangle.
struct Box {
    int top, bottom, left, right;
    bool operator==(const Box&) const = default;
};

std::optional<Box> filledBox(const NormalisedGlyph& grid) {
    Box box{kGridSize, -1, kGridSize, -1};
    int count = 0;
    for (int r = 0; r < kGridSize; ++r)
        for (int c = 0; c < kGridSize; ++c)
            if (grid[r * kGridSize + c]) {
                box = {std::min(box.top, r), std::max(box.bottom, r), std::min(box.left, c), std::max(box.right, c)};
                ++count;
            }
    if (count != (box.bottom - box.top + 1) * (box.right - box.left + 1)) return std::nullopt;
    return box;
}

TEST(RoundedSqrt, RoundsToNearest) {
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {6, 2}, {7, 3}, {44, 7}, {24, 5}, {66, 8},
        {574, 24}, {494, 22}, {4080, 64}, {(1LL << 62) - 1, 1LL << 31}, {(1LL << 31) * (1LL << 31) + (1LL << 31), (1LL << 31)},
    };
    for (auto [n, root] : cases) EXPECT_EQ(roundedSqrt(static_cast<WideUnsigned>(n)), root) << n;
}

// Around every square k^2 the rounded root turns from k to k + 1 between k^2 + k and k^2 + k + 1;
// checked on both sides of 2^52 = (2^26)^2, where the exact double square root gives way to the
// 128-bit one.
TEST(RoundedSqrt, AroundSquaresOnBothSidesOfTwoTo52) {
    for (std::int64_t base : {std::int64_t{2}, (std::int64_t{1} << 26) - 2000}) {
        for (std::int64_t k = base; k < base + 4000; ++k) {
            const std::int64_t square = k * k;
            EXPECT_EQ(roundedSqrt(static_cast<WideUnsigned>(square - 1)), k) << square - 1;
            EXPECT_EQ(roundedSqrt(static_cast<WideUnsigned>(square)), k) << square;
            EXPECT_EQ(roundedSqrt(static_cast<WideUnsigned>(square + k)), k) << square + k;
            EXPECT_EQ(roundedSqrt(static_cast<WideUnsigned>(square + k + 1)), k + 1) << square + k + 1;
        }
    }
}

TEST(SqrtTransform, MatchesFloorOfFourRootsPlusHalf) {
    EXPECT_EQ(kSqrtTransform[0], 0);
    EXPECT_EQ(kSqrtTransform[1], 4);
    EXPECT_EQ(kSqrtTransform[2], 6);
    EXPECT_EQ(kSqrtTransform[255], 64);
    for (int v = 0; v < 256; ++v) EXPECT_EQ(kSqrtTransform[v], static_cast<int>(4 * std::sqrt(v) + 0.5)) << v;
}

TEST(BackwardMap, SameAsDividingForEveryCell) {
    struct Case {
        std::int64_t span, size, centre;
    };
    // Spans below, at and above the size, sizes of every step of 4, huge spans.
    const Case cases[] = {{1, 64, 0},   {12, 64, 4},  {46, 32, 19}, {64, 64, 30},  {65, 64, 7},
                          {127, 4, 3},  {3, 4, 1},    {500, 36, 250}, {0, 8, 5},   {1000003, 60, 499999},
                          {std::int64_t{1} << 40, 44, std::int64_t{1} << 39}};
    for (const auto& c : cases) {
        const BackwardMap map = backwardMap(c.span, c.size, c.centre);
        for (std::int64_t i = 0; i < kGridSize; ++i)
            EXPECT_EQ(map[i], ((i - kGridSize / 2) * c.span) / c.size + c.centre) << c.span << "/" << c.size << " at " << i;
    }
}

// Hand-worked: a 40 x 10 block has centroid (19, 4), W' = 24 + 22 = 46 and H' = 7 + 5 = 12, so
// Sx = 64 and Sy = 4 sqrt(66) = 32; the backward maps cover columns 5..61 and rows 19..47.
TEST(NormaliseGlyph, WideBlockShrinksVertically) {
    Glyph block = fixture::filledRectangle(40, 10);
    NormalisedGlyph grid;
    ASSERT_TRUE(normaliseGlyph(view(block), grid));
    EXPECT_EQ(filledBox(grid), (Box{19, 47, 5, 61}));
}

TEST(NormaliseGlyph, TallBlockShrinksHorizontally) {
    Glyph block = fixture::filledRectangle(10, 40);
    NormalisedGlyph grid;
    ASSERT_TRUE(normaliseGlyph(view(block), grid));
    EXPECT_EQ(filledBox(grid), (Box{5, 61, 19, 47}));
}

// A 10 x 10 block: W' = H' = 12, both sides 64; xmap[c] = ((c - 32) 12) / 64 + 4 lies in the
// box from c = 6 on.
TEST(NormaliseGlyph, SquareUsesTheWholeGrid) {
    Glyph block = fixture::filledRectangle(10, 10);
    NormalisedGlyph grid;
    ASSERT_TRUE(normaliseGlyph(view(block), grid));
    EXPECT_EQ(filledBox(grid), (Box{6, 63, 6, 63}));
}

// One ink pixel: both spans are 0, become 1, and every cell maps back onto the pixel.
TEST(NormaliseGlyph, SinglePixelFillsTheGrid) {
    Glyph dot = glyphFromRows({"...", ".#.", "..."});
    NormalisedGlyph grid;
    ASSERT_TRUE(normaliseGlyph(view(dot), grid));
    EXPECT_EQ(filledBox(grid), (Box{0, 63, 0, 63}));
}

TEST(NormaliseGlyph, OnlyBytesEqualToOneAreInk) {
    // The 2s widen the bounding box but are not ink; the result equals that of the block alone.
    Glyph mixed = glyphFromRows({"2.....", ".##...", ".##...", ".....2"});
    Glyph plain = glyphFromRows({"##", "##"});
    NormalisedGlyph a, b;
    ASSERT_TRUE(normaliseGlyph(view(plain), b));
    ASSERT_TRUE(normaliseGlyph(view(mixed), a));
    // The box only shifts the origin: the centroid and moments, hence the grid, are the same.
    EXPECT_EQ(a, b);
}

TEST(NormaliseGlyph, Failures) {
    NormalisedGlyph grid;
    Glyph empty = glyphFromRows({"...", "..."});
    Glyph noOnes = glyphFromRows({"2.3", ".4."});
    Glyph line = fixture::filledRectangle(600, 1); // H' / W' below 1/256: a side of 0 cells
    Glyph column = fixture::filledRectangle(1, 600);
    for (const Glyph* g : {&empty, &noOnes, &line, &column}) EXPECT_FALSE(normaliseGlyph(view(*g), grid));
}

// Codes are 2 + direction: 2 horizontal, 3 diagonal (upper left to lower right), 4 vertical,
// 5 diagonal (lower left to upper right).
TEST(ContourDirections, CodesEachNeighbourhood) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> cells;            // set before coding
        std::vector<std::tuple<int, int, int>> expected;    // row, column, value after
    };
    const Case cases[] = {
        {"Block3x3",
         {{10, 10}, {10, 11}, {10, 12}, {11, 10}, {11, 11}, {11, 12}, {12, 10}, {12, 11}, {12, 12}},
         {{10, 10, 5}, {10, 11, 2}, {10, 12, 3}, {11, 10, 4}, {11, 11, 1}, {11, 12, 4}, {12, 10, 3}, {12, 11, 2}, {12, 12, 5}}},
        {"HorizontalLine", {{20, 10}, {20, 11}, {20, 12}}, {{20, 10, 4}, {20, 11, 2}, {20, 12, 4}}},
        {"VerticalLine", {{5, 5}, {6, 5}, {7, 5}}, {{5, 5, 2}, {6, 5, 4}, {7, 5, 2}}},
        {"FallingDiagonal", {{30, 30}, {31, 31}}, {{30, 30, 3}, {31, 31, 3}}},
        {"RisingDiagonal", {{30, 31}, {31, 30}}, {{30, 31, 5}, {31, 30, 5}}},
        {"IsolatedCellCleared", {{40, 40}}, {{40, 40, 0}}},
        {"GridCornerBounds", {{0, 0}, {63, 63}, {0, 63}, {63, 0}}, {{0, 0, 0}, {63, 63, 0}, {0, 63, 0}, {63, 0, 0}}},
        // Row-major order: (0,1) is coded first and still counts for (1,0) below it.
        {"CodedNeighbourStillPresent", {{0, 1}, {1, 0}}, {{0, 1, 5}, {1, 0, 5}}},
    };
    for (const auto& c : cases) {
        NormalisedGlyph grid{};
        for (auto [r, col] : c.cells) grid[r * kGridSize + col] = 1;
        codeContourDirections(grid);
        for (auto [r, col, value] : c.expected) EXPECT_EQ(grid[r * kGridSize + col], value) << c.name << " at " << r << "," << col;
    }
}

TEST(ZoneCounts, LayoutOfTheThreeGrids) {
    NormalisedGlyph grid{};
    grid[63 * kGridSize + 63] = 5; // direction 3 in the last zone of every grid
    grid[0] = 2;                   // direction 0 in the first zone
    grid[1] = 2;
    grid[kGridSize + 1] = 1;       // interior cells do not count
    DirectionFeatures features;
    countZones(grid, features);
    for (int i = 0; i < kFeatureCount; ++i) {
        int expected = 0;
        if (i == 0 || i == 196 || i == 340) expected = kSqrtTransform[2];
        if (i == 195 || i == 339 || i == 439) expected = kSqrtTransform[1];
        EXPECT_EQ(features[i], expected) << i;
    }
}

TEST(ZoneCounts, ZoneBoundaries) {
    // Column 9 is in 7-zone 0 (7*9/64 = 0), column 10 in 7-zone 1; 6-zone boundary at 11, 5-zone at 13.
    struct Case { int column, feature7, feature6, feature5; };
    const Case cases[] = {{9, 0, 196, 340}, {10, 4, 196, 340}, {11, 4, 200, 340}, {13, 4, 200, 344}};
    for (const auto& c : cases) {
        NormalisedGlyph grid{};
        grid[c.column] = 2;
        DirectionFeatures features;
        countZones(grid, features);
        EXPECT_EQ(features[c.feature7], 4) << c.column;
        EXPECT_EQ(features[c.feature6], 4) << c.column;
        EXPECT_EQ(features[c.feature5], 4) << c.column;
    }
}

// The row-mask coding against the cell-by-cell one: random grids of 0 and 1, as normalisation
// makes them, from sparse (many isolated cells and lone diagonals) to dense (mostly interior),
// the edges of the grid included.
TEST(DirectionFeatures, SameAsCodingThenCounting) {
    std::mt19937 random(7);
    for (int trial = 0; trial < 400; ++trial) {
        const int percent = 2 + trial % 97;
        NormalisedGlyph grid{};
        for (auto& cell : grid) cell = static_cast<std::uint8_t>(static_cast<int>(random() % 100) < percent ? 1 : 0);
        NormalisedGlyph coded = grid;
        codeContourDirections(coded);
        DirectionFeatures expected, got;
        countZones(coded, expected);
        directionFeatures(grid, got);
        ASSERT_EQ(got, expected) << "trial " << trial << ", " << percent << " % ink";
    }
}

// The bounding box is found eight bytes at a time and rows of up to 64 pixels are looked up in
// tables: a glyph gives the same grid whatever background surrounds it, with margins that put
// its edges at every offset within a word, narrow and wide (beyond 64) alike; a glyph that fills
// its image to the last byte is read within it (the sanitizers watch the exact-size buffers).
TEST(NormaliseGlyph, SameGridWhateverTheMargins) {
    std::mt19937 random(9);
    for (int trial = 0; trial < 300; ++trial) {
        const int width = 1 + static_cast<int>(random() % (trial % 3 == 0 ? 130 : 70)), height = 1 + static_cast<int>(random() % 80);
        const int percent = 5 + static_cast<int>(random() % 90);
        Glyph glyph{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height)};
        for (auto& p : glyph.pixels) {
            const int v = static_cast<int>(random() % 100);
            p = static_cast<std::uint8_t>(v < percent ? 1 : (v % 23 == 0 ? 2 : 0));
        }
        glyph.pixels.front() = 1; // the glyph reaches all four edges of its image
        glyph.pixels.back() = 1;
        NormalisedGlyph expected;
        const bool made = normaliseGlyph(view(glyph), expected);
        for (const auto [left, top, right, bottom] : {std::array{0, 0, 0, 0}, std::array{1, 2, 0, 0}, std::array{7, 0, 9, 1},
                                                      std::array{8, 3, 8, 0}, std::array{13, 1, 17, 5}, std::array{0, 0, 31, 2}}) {
            Glyph framed{left + width + right, top + height + bottom, {}};
            framed.pixels.assign(static_cast<std::size_t>(framed.width) * framed.height, 0);
            for (int y = 0; y < height; ++y)
                std::copy_n(glyph.pixels.begin() + static_cast<std::ptrdiff_t>(y) * width, width,
                            framed.pixels.begin() + static_cast<std::ptrdiff_t>(top + y) * framed.width + left);
            NormalisedGlyph got;
            ASSERT_EQ(normaliseGlyph(view(framed), got), made);
            if (made) {
                ASSERT_EQ(got, expected) << "trial " << trial << ", " << width << " x " << height << ", margins " << left << " "
                                         << top << " " << right << " " << bottom;
            }
        }
    }
}

} // namespace
