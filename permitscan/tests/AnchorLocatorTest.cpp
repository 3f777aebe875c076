// Anchor location: the correlation score on hand-made windows whose scores follow from the
// formula, acceptance at 75, the early stop above 95, the search window at the image border, and
// the four anchors on the reference renders.

#include "AnchorLocator.h"
#include "TestImages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace permitscan;
using permitscan_testing::cropped;
using permitscan_testing::GreyBuffer;
using permitscan_testing::referenceRender;

namespace {

// A 9 x 9 template: 0 everywhere but 100 at its centre (4, 4). Its mean is 1, so z is -1 at the 80
// other pixels and 99 at the centre: nt = rounded root of 80 + 99^2 = 9,881, that is 99.
//
// Against a block that is 0 apart from a pixel a at the block's centre and a pixel b beside it
// (a + b < 81, so the block's mean is 0): cross = 99 a - b, nw = rounded root of a^2 + b^2, and
//   score = 100 (99 a - b) / (99 nw).
// A block with the two pixels elsewhere scores below that (both pixels meet z = -1, or only b
// meets the centre), and a block without them scores 0.
constexpr int kImpulseSize = 9;

std::vector<std::uint8_t> impulseTemplate() {
    std::vector<std::uint8_t> pixels(kImpulseSize * kImpulseSize, 0);
    pixels[4 * kImpulseSize + 4] = 100;
    return pixels;
}

// A height x width window of zeros with a at (row, column) and b to its right.
std::vector<std::uint8_t> windowWithPair(int height, int width, int row, int column, int a, int b) {
    std::vector<std::uint8_t> window(static_cast<std::size_t>(height * width), 0);
    window[static_cast<std::size_t>(row * width + column)] = static_cast<std::uint8_t>(a);
    window[static_cast<std::size_t>(row * width + column + 1)] = static_cast<std::uint8_t>(b);
    return window;
}

// The score of the block at (row, column), straight from the integer formula: z = pixel - floor(mean
// of the template), m = floor(mean of the block), cross = sum of z (w - m), and
// 100 cross / (nt nw) truncated toward zero with nt and nw the rounded roots of sum z^2 and of
// sum (w - m)^2 (0 when either is 0).
int formulaScore(const std::vector<std::uint8_t>& window, int width, const std::vector<std::uint8_t>& pixels, int th, int tw,
                 int row, int column) {
    const auto n = static_cast<std::int64_t>(th) * tw;
    std::int64_t templateSum = 0, blockSum = 0;
    for (int r = 0; r < th; ++r)
        for (int c = 0; c < tw; ++c) {
            templateSum += pixels[static_cast<std::size_t>(r * tw + c)];
            blockSum += window[static_cast<std::size_t>((row + r) * width + column + c)];
        }
    const std::int64_t templateMean = templateSum / n, blockMean = blockSum / n;
    std::int64_t cross = 0, templateSquares = 0, spread = 0;
    for (int r = 0; r < th; ++r)
        for (int c = 0; c < tw; ++c) {
            const std::int64_t z = pixels[static_cast<std::size_t>(r * tw + c)] - templateMean;
            const std::int64_t d = window[static_cast<std::size_t>((row + r) * width + column + c)] - blockMean;
            cross += z * d;
            templateSquares += z * z;
            spread += d * d;
        }
    auto roundedRoot = [](std::int64_t v) {
        std::int64_t root = 0;
        while ((root + 1) * (root + 1) <= v) ++root;
        return v - root * root > root ? root + 1 : root;
    };
    const std::int64_t nt = roundedRoot(templateSquares), nw = roundedRoot(spread);
    return nt == 0 || nw == 0 ? 0 : static_cast<int>(100 * cross / (nt * nw));
}

// --- matchTemplate ---

TEST(MatchTemplate, UniformWindowScoresZeroEverywhere) {
    const std::vector<std::uint8_t> window(60 * 60, 173);
    const MatchResult match = matchTemplate(window.data(), 60, 60, impulseTemplate().data(), kImpulseSize, kImpulseSize);
    EXPECT_EQ(match.status, 0);
    EXPECT_EQ(match.best, 0);
}

TEST(MatchTemplate, UniformTemplateScoresZeroEverywhere) {
    std::vector<std::uint8_t> window(40 * 40);
    for (std::size_t i = 0; i < window.size(); ++i) window[i] = static_cast<std::uint8_t>(i * 37 % 251);
    const std::vector<std::uint8_t> flat(12 * 12, 90);
    const MatchResult match = matchTemplate(window.data(), 40, 40, flat.data(), 12, 12);
    EXPECT_EQ(match.status, 0);
    EXPECT_EQ(match.best, 0);
}

TEST(MatchTemplate, WindowSmallerThanTheTemplateFails) {
    const std::vector<std::uint8_t> window(64 * 64, 0);
    const std::vector<std::uint8_t> pixels(50 * 50, 0);
    const struct {
        int height, width, status, best;
    } cases[] = {
        {49, 60, 1, -1}, // one row short
        {60, 49, 1, -1}, // one column short
        {49, 49, 1, -1},
        {50, 50, 0, -1}, // fits, but its only position is row 0, column 0, never scored
        {51, 51, 0, -1}, // position (1, 1) alone, which the search from (4, 4) does not reach
    };
    for (const auto& c : cases) {
        const MatchResult match = matchTemplate(window.data(), c.height, c.width, pixels.data(), 50, 50);
        EXPECT_EQ(match.status, c.status) << c.height << " x " << c.width;
        EXPECT_EQ(match.best, c.best) << c.height << " x " << c.width;
    }
}

// The first position the search scores is (2, 2): the second large-diamond offset (-1, -1) at step
// 2 from the first start (4, 4); the first offset, (0, -2) at step 2, lands on column 0.
TEST(MatchTemplate, ScoresFollowTheIntegerFormula) {
    const struct {
        int a, b, score;
    } cases[] = {
        {42, 0, 100}, // a clean copy
        {42, 36, 75}, // 412,200 / (99 x 55) = 75.7
        {42, 37, 74}, // 412,100 / (99 x 56) = 74.3: the root of 3,133 (55.97) rounds up to 56
        {61, 18, 95}, // 602,100 / (99 x 64) = 95.03
        {70, 10, 98}, // 692,000 / (99 x 71) = 98.4
    };
    for (const auto& c : cases) {
        const auto window = windowWithPair(27, 27, 6, 6, c.a, c.b);
        const MatchResult match = matchTemplate(window.data(), 27, 27, impulseTemplate().data(), kImpulseSize, kImpulseSize);
        EXPECT_EQ(match.status, 0);
        EXPECT_EQ(match.best, c.score) << "a " << c.a << ", b " << c.b;
        EXPECT_EQ(match.bestRow, 2);
        EXPECT_EQ(match.bestColumn, 2);
        EXPECT_EQ(match.centreRow, 6);
        EXPECT_EQ(match.centreColumn, 6);
    }
}

// Row 0 and column 0 of the window are never scored, even where the template fits exactly.
TEST(MatchTemplate, FirstRowAndColumnAreNeverScored) {
    const struct {
        int row, column; // top-left corner of the only block that matches
    } cases[] = {{0, 0}, {0, 6}, {0, 12}, {6, 0}, {12, 0}};
    for (const auto& c : cases) {
        const auto window = windowWithPair(27, 27, c.row + 4, c.column + 4, 80, 0);
        const MatchResult match = matchTemplate(window.data(), 27, 27, impulseTemplate().data(), kImpulseSize, kImpulseSize);
        EXPECT_EQ(match.status, 0);
        EXPECT_LE(match.best, 0) << "block at " << c.row << ", " << c.column;
    }
}

// A window with a near copy A at (2, 2), which the first start finds, and a clean copy B at (4, 9),
// the first position of the second start (4, 13). A score above 95 stops the search before B.
TEST(MatchTemplate, StopsAfterTheFirstLocalSearchAbove95) {
    const struct {
        int a, b, best, row, column;
    } cases[] = {
        {70, 10, 98, 2, 2},  // A scores 98: B is never looked at
        {61, 18, 100, 4, 9}  // A scores 95, not above 95: the search goes on and finds B
    };
    for (const auto& c : cases) {
        auto window = windowWithPair(20, 30, 6, 6, c.a, c.b);
        window[8 * 30 + 13] = 60; // B, a lone pixel at the centre of block (4, 9)
        const MatchResult match = matchTemplate(window.data(), 20, 30, impulseTemplate().data(), kImpulseSize, kImpulseSize);
        EXPECT_EQ(match.best, c.best) << "A scoring with a " << c.a << ", b " << c.b;
        EXPECT_EQ(match.bestRow, c.row);
        EXPECT_EQ(match.bestColumn, c.column);
        EXPECT_EQ(match.centreRow, c.row + 4);
        EXPECT_EQ(match.centreColumn, c.column + 4);
    }
}

// --- The exhaustive search ---

// Every valid position is scored: the one block of a 51 x 51 window that a 50 x 50 template can
// take below row 0 and column 0, (1, 1), lies beyond the diamond search from (4, 4).
TEST(MatchExhaustively, ScoresEveryValidPosition) {
    std::vector<std::uint8_t> pixels(50 * 50);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 37 % 251);
    std::vector<std::uint8_t> window(51 * 51, 0);
    for (int r = 0; r < 50; ++r)
        for (int c = 0; c < 50; ++c) window[static_cast<std::size_t>((r + 1) * 51 + c + 1)] = pixels[static_cast<std::size_t>(r * 50 + c)];
    EXPECT_EQ(matchTemplate(window.data(), 51, 51, pixels.data(), 50, 50).best, -1);
    const MatchResult match = matchExhaustively(window.data(), 51, 51, pixels.data(), 50, 50);
    EXPECT_EQ(match.status, 0);
    EXPECT_GE(match.best, 99); // a block against itself: 100 x S / (rounded root of S)^2
    EXPECT_EQ(match.bestRow, 1);
    EXPECT_EQ(match.bestColumn, 1);
    EXPECT_EQ(match.centreRow, 26);
    EXPECT_EQ(match.centreColumn, 26);
    EXPECT_EQ(matchExhaustively(window.data(), 49, 51, pixels.data(), 50, 50).status, 1);
}

// The block scores of both searches are the same integers: on a textured window the exhaustive
// best is never below the diamond's, and equals it where the diamond climbs onto the peak.
TEST(MatchExhaustively, SameScoresAsTheDiamondSearch) {
    const auto pixels = impulseTemplate();
    for (const auto& c : {std::pair{42, 36}, std::pair{42, 37}, std::pair{61, 18}, std::pair{70, 10}}) {
        const auto window = windowWithPair(27, 27, 6, 6, c.first, c.second);
        const MatchResult diamond = matchTemplate(window.data(), 27, 27, pixels.data(), kImpulseSize, kImpulseSize);
        const MatchResult all = matchExhaustively(window.data(), 27, 27, pixels.data(), kImpulseSize, kImpulseSize);
        EXPECT_EQ(all.best, diamond.best) << c.first << ", " << c.second;
        EXPECT_EQ(all.bestRow, diamond.bestRow);
        EXPECT_EQ(all.bestColumn, diamond.bestColumn);
    }
    std::vector<std::uint8_t> texture(60 * 70);
    std::uint32_t state = 12345;
    for (auto& v : texture) v = static_cast<std::uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
    std::vector<std::uint8_t> patch(12 * 15);
    for (std::size_t i = 0; i < patch.size(); ++i) patch[i] = texture[(i / 15 + 20) * 70 + i % 15 + 30];
    const MatchResult diamond = matchTemplate(texture.data(), 60, 70, patch.data(), 12, 15);
    const MatchResult all = matchExhaustively(texture.data(), 60, 70, patch.data(), 12, 15);
    EXPECT_GE(all.best, diamond.best);
    EXPECT_GE(all.best, 99);
    EXPECT_EQ(all.bestRow, 20);
    EXPECT_EQ(all.bestColumn, 30);
}

// Both searches score a block with vector sums over the template's rows padded to whole vectors:
// the best each reports is the formula's score at its position, for templates as narrow as one
// column and as wide as a few vectors and one column more, placed so that the blocks reach the
// window's last row and column.
TEST(MatchExhaustively, ReportedBestIsTheFormulasScoreForEveryTemplateWidth) {
    std::uint32_t state = 2024;
    auto next = [&state] { return (state = state * 1664525u + 1013904223u) >> 24; };
    for (const int tw : {1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 48, 49}) {
        for (const int th : {1, 9, 12}) {
            const int height = th + 14, width = tw + 14;
            std::vector<std::uint8_t> window(static_cast<std::size_t>(height * width));
            for (auto& v : window) v = static_cast<std::uint8_t>(next());
            std::vector<std::uint8_t> pixels(static_cast<std::size_t>(th * tw));
            // The template is the window's bottom-right block with some noise, so that the best
            // lies at the last valid row and column.
            for (int r = 0; r < th; ++r)
                for (int c = 0; c < tw; ++c)
                    pixels[static_cast<std::size_t>(r * tw + c)] =
                        static_cast<std::uint8_t>(window[static_cast<std::size_t>((height - th + r) * width + width - tw + c)] / 2 + next() / 4);
            const MatchResult diamond = matchTemplate(window.data(), height, width, pixels.data(), th, tw);
            const MatchResult all = matchExhaustively(window.data(), height, width, pixels.data(), th, tw);
            ASSERT_EQ(diamond.status, 0);
            ASSERT_EQ(all.status, 0);
            EXPECT_EQ(diamond.best, formulaScore(window, width, pixels, th, tw, diamond.bestRow, diamond.bestColumn)) << th << " x " << tw;
            EXPECT_EQ(all.best, formulaScore(window, width, pixels, th, tw, all.bestRow, all.bestColumn)) << th << " x " << tw;
            EXPECT_GE(all.best, diamond.best) << th << " x " << tw;
        }
    }
}

// The exhaustive search that stops positions proven below a score: where the full search's best
// reaches that score, the same best at the same position; elsewhere a best below it. Textured
// windows with the template planted at different strengths (so that the best lands on both sides
// of the score), templates of 1 to 60 rows and 1 to 70 columns (so that runs end inside the
// window's rows, and a third of the rows is 0 rows), flat templates and windows (zero roots).
TEST(MatchExhaustively, StoppingBelowTheAcceptedScoreKeepsTheBest) {
    std::uint32_t state = 99;
    auto next = [&] { return (state = state * 1664525u + 1013904223u) >> 24; };
    int reached = 0, missed = 0;
    for (int trial = 0; trial < 60; ++trial) {
        const int th = 1 + static_cast<int>(next() % 60), tw = 1 + static_cast<int>(next() % 70);
        const int height = th + 1 + static_cast<int>(next() % 40), width = tw + 1 + static_cast<int>(next() % 80);
        std::vector<std::uint8_t> window(static_cast<std::size_t>(height * width)), pattern(static_cast<std::size_t>(th * tw));
        const bool flat = trial % 11 == 5;
        for (auto& v : window) v = static_cast<std::uint8_t>(flat ? 7 : next());
        for (auto& v : pattern) v = static_cast<std::uint8_t>(trial % 13 == 3 ? 40 : next());
        // Planted at (row, column), mixed with the window's own texture by 0 to 100 %.
        const int row = 1 + static_cast<int>(next() % static_cast<std::uint32_t>(height - th)),
                  column = 1 + static_cast<int>(next() % static_cast<std::uint32_t>(width - tw)), mix = (trial * 17) % 101;
        for (int r = 0; r < th; ++r)
            for (int c = 0; c < tw; ++c) {
                auto& w = window[static_cast<std::size_t>((row + r) * width + column + c)];
                w = static_cast<std::uint8_t>((mix * pattern[static_cast<std::size_t>(r * tw + c)] + (100 - mix) * w) / 100);
            }
        const MatchResult all = matchExhaustively(window.data(), height, width, pattern.data(), th, tw);
        for (const int accept : {1, 50, kAcceptScore, 95}) {
            const MatchResult reaching = matchExhaustivelyReaching(window.data(), height, width, pattern.data(), th, tw, accept);
            ASSERT_EQ(reaching.status, 0);
            if (all.best >= accept) {
                ++reached;
                EXPECT_EQ(reaching.best, all.best) << "trial " << trial << ", accept " << accept;
                EXPECT_EQ(reaching.bestRow, all.bestRow) << "trial " << trial << ", accept " << accept;
                EXPECT_EQ(reaching.bestColumn, all.bestColumn) << "trial " << trial << ", accept " << accept;
            } else {
                ++missed;
                EXPECT_LT(reaching.best, accept) << "trial " << trial << ", accept " << accept;
            }
        }
    }
    EXPECT_GT(reached, 20);
    EXPECT_GT(missed, 20);
}

// --- locateAnchor with hand-made templates ---

// Four copies of the impulse template expected at (20, 20): each window is (11, 11) 27 x 27.
std::array<AnchorTemplate, 4> impulseTemplates(const std::uint8_t* pixels) {
    std::array<AnchorTemplate, 4> templates{};
    for (int t = 0; t < 4; ++t) templates[static_cast<std::size_t>(t)] = {20, 20, kImpulseSize, kImpulseSize, t % 2 ? 4 : 1, pixels};
    return templates;
}

TEST(LocateAnchor, AcceptsAScoreOf75AndNot74) {
    const auto pixels = impulseTemplate();
    const struct {
        int b, status, score;
    } cases[] = {{36, 0, 75}, {37, 4, -1}};
    for (const auto& c : cases) {
        GreyBuffer image(64, 48, 0);
        // The window starts at (11, 11); its first scored block (2, 2) has its centre at (17, 17).
        image.at(17, 17) = 42;
        image.at(18, 17) = static_cast<std::uint8_t>(c.b);
        const AnchorResult found = locateAnchor(image.view, impulseTemplates(pixels.data()));
        EXPECT_EQ(found.status, c.status) << "b " << c.b;
        if (c.status != 0) continue;
        EXPECT_EQ(found.score, c.score);
        EXPECT_EQ(found.anchorIndex, 0);
        EXPECT_EQ(found.anchorSide, 1);
        EXPECT_EQ(found.x, 13);
        EXPECT_EQ(found.y, 13);
    }
}

// The impulse template's peak is one pixel wide, so from some places of the impulse the diamond
// search does not reach it; the search of the whole window then finds it, and wherever the
// diamond search does reach it the result is the diamond search's own.
TEST(LocateAnchor, FindsAPeakTheDiamondSearchStepsOver) {
    const auto pixels = impulseTemplate();
    const auto templates = impulseTemplates(pixels.data());
    int missedByTheDiamond = 0;
    // Block (row, column) of the 27 x 27 window from (11, 11): the impulse at its centre.
    for (int row = 1; row <= 27 - kImpulseSize; ++row) {
        for (int column = 1; column <= 27 - kImpulseSize; ++column) {
            GreyBuffer image(64, 48, 0);
            image.at(11 + column + 4, 11 + row + 4) = 80;
            std::vector<std::uint8_t> window(27 * 27, 0);
            window[static_cast<std::size_t>((row + 4) * 27 + column + 4)] = 80;
            const MatchResult diamond = matchTemplate(window.data(), 27, 27, pixels.data(), kImpulseSize, kImpulseSize);
            missedByTheDiamond += diamond.best < kAcceptScore;
            const AnchorResult found = locateAnchor(image.view, templates);
            ASSERT_EQ(found.status, 0) << "block " << row << ", " << column;
            EXPECT_EQ(found.anchorIndex, 0);
            EXPECT_EQ(found.score, 100);
            EXPECT_EQ(found.x, 11 + column) << "block " << row << ", " << column;
            EXPECT_EQ(found.y, 11 + row) << "block " << row << ", " << column;
        }
    }
    EXPECT_GT(missedByTheDiamond, 0);
}

TEST(LocateAnchor, TriesTheTemplatesInOrder) {
    const auto pixels = impulseTemplate();
    const std::vector<std::uint8_t> flat(kImpulseSize * kImpulseSize, 50);
    GreyBuffer image(64, 48, 0);
    image.at(17, 17) = 42;
    for (int first = 0; first < 4; ++first) {
        auto templates = impulseTemplates(flat.data()); // a flat template scores 0
        for (int t = first; t < 4; ++t) templates[static_cast<std::size_t>(t)].pixels = pixels.data();
        const AnchorResult found = locateAnchor(image.view, templates);
        ASSERT_EQ(found.status, 0);
        EXPECT_EQ(found.anchorIndex, first);
        EXPECT_EQ(found.anchorSide, first % 2 ? 4 : 1);
        EXPECT_EQ(found.score, 100);
    }
}

TEST(LocateAnchor, UniformImageMatchesNothing) {
    for (int level : {0, 128, 255}) {
        GreyBuffer image(1011, 638, static_cast<std::uint8_t>(level));
        EXPECT_EQ(locateAnchor(image.view, anchorTemplates()).status, 4) << level;
    }
}

// --- The search window at the image border ---

TEST(SearchWindow, ThreeTemplateSizesFromOneSizeBefore) {
    const AnchorTemplate t0 = anchorTemplates()[0]; // 50 x 50 at (583, 46)
    const AnchorTemplate t3 = anchorTemplates()[3]; // 34 x 36 at (115, 69)
    const struct {
        const AnchorTemplate* anchor;
        int imageWidth, imageHeight;
        Rect window;
    } cases[] = {
        {&t0, 1011, 638, {533, 0, 150, 150}}, // y0 = max(0, 46 - 50)
        {&t0, 684, 151, {533, 0, 150, 150}},  // 533 + 150 = 683 = width - 1, 150 = height - 1
        {&t0, 683, 151, {533, 0, 0, 150}},
        {&t0, 684, 150, {533, 0, 150, 0}},
        {&t3, 1011, 638, {81, 33, 102, 108}},
    };
    for (const auto& c : cases) {
        const Rect w = searchWindow(*c.anchor, c.imageWidth, c.imageHeight);
        EXPECT_EQ(w.x, c.window.x);
        EXPECT_EQ(w.y, c.window.y);
        EXPECT_EQ(w.width, c.window.width) << c.imageWidth << " x " << c.imageHeight;
        EXPECT_EQ(w.height, c.window.height) << c.imageWidth << " x " << c.imageHeight;
    }
}

// Template 0's window is 150 x 150 from (533, 0): an image of 684 x 151 holds it one pixel short of
// its right and bottom borders; one pixel less in either direction ends the search with 7, even
// though the windows of templates 1 to 3 would fit.
TEST(LocateAnchor, WindowOnePixelShortOfTheBorderIsSearched) {
    const auto render = referenceRender("tw-front");
    if (!render) GTEST_SKIP() << "reference render tw-front.png not found (CARDSCAN_SOURCE_DIR)";
    const struct {
        int width, height, status;
    } cases[] = {{684, 151, 0}, {683, 151, 7}, {684, 150, 7}, {683, 150, 7}};
    for (const auto& c : cases) {
        GreyBuffer image(cropped(*render, c.width, c.height));
        const AnchorResult found = locateAnchor(image.view, anchorTemplates());
        EXPECT_EQ(found.status, c.status) << c.width << " x " << c.height;
        if (found.status != 0) continue;
        EXPECT_EQ(found.anchorIndex, 0);
        EXPECT_EQ(found.x, 583);
        EXPECT_EQ(found.y, 46);
        GreyBuffer blank(c.width, c.height, 200);
        EXPECT_EQ(locateAnchor(blank.view, anchorTemplates()).status, 4) << "a blank image of the same size";
    }
}

// --- The reference renders in nominal position ---

struct ReferenceCase {
    const char* side;
    int anchorIndex, anchorSide, x, y;
};

class ReferenceAnchor : public testing::TestWithParam<ReferenceCase> {};

TEST_P(ReferenceAnchor, FoundAtItsExpectedPlace) {
    const ReferenceCase& c = GetParam();
    const auto render = referenceRender(c.side);
    if (!render) GTEST_SKIP() << "reference render " << c.side << ".png not found (CARDSCAN_SOURCE_DIR)";
    GreyBuffer image(*render);
    const AnchorResult found = locateAnchor(image.view, anchorTemplates());
    ASSERT_EQ(found.status, 0);
    EXPECT_EQ(found.anchorIndex, c.anchorIndex);
    EXPECT_EQ(found.anchorSide, c.anchorSide);
    EXPECT_EQ(found.x, c.x);
    EXPECT_EQ(found.y, c.y);
    EXPECT_GT(found.score, 95);
    // The template table agrees with the place found.
    const AnchorTemplate& anchor = anchorTemplates()[static_cast<std::size_t>(c.anchorIndex)];
    EXPECT_EQ(anchor.expectedX, c.x);
    EXPECT_EQ(anchor.expectedY, c.y);
}

INSTANTIATE_TEST_SUITE_P(Sides, ReferenceAnchor,
                         testing::Values(ReferenceCase{"tw-front", 0, 1, 583, 46}, ReferenceCase{"tw-back", 1, 4, 86, 47},
                                         ReferenceCase{"hk-front", 2, 1, 387, 36}, ReferenceCase{"hk-back", 3, 4, 115, 69}),
                         [](const testing::TestParamInfo<ReferenceCase>& info) {
                             std::string name = info.param.side;
                             name.erase(name.find('-'), 1);
                             return name;
                         });

TEST(AnchorTemplates, SizesAndSideCodes) {
    const struct {
        int x, y, width, height, side;
    } expected[] = {{583, 46, 50, 50, 1}, {86, 47, 35, 23, 4}, {387, 36, 50, 49, 1}, {115, 69, 34, 36, 4}};
    for (std::size_t t = 0; t < 4; ++t) {
        const AnchorTemplate& a = anchorTemplates()[t];
        EXPECT_EQ(a.expectedX, expected[t].x) << t;
        EXPECT_EQ(a.expectedY, expected[t].y) << t;
        EXPECT_EQ(a.width, expected[t].width) << t;
        EXPECT_EQ(a.height, expected[t].height) << t;
        EXPECT_EQ(a.sideCode, expected[t].side) << t;
        // Dark print on a light ground: not flat.
        int low = 255, high = 0;
        for (int i = 0; i < a.width * a.height; ++i) low = std::min(low, int{a.pixels[i]}), high = std::max(high, int{a.pixels[i]});
        EXPECT_LT(low, 100) << t;
        EXPECT_GT(high, 180) << t;
    }
}

} // namespace
