// The anchors on 200 permit sides drawn by the card synthesiser for random card holders, moved by
// up to 15 pixels each way, with sensor noise (sigma up to 6 grey levels) and blur (sigma up to 1
// pixel), handed over as 24-bit host bitmaps and turned grey by the reader's own copy: every
// anchor is found, within one pixel of its place.

#include "AnchorLocator.h"
#include "CardDesign.h"
#include "CardRenderer.h"
#include "CardValues.h"
#include "FieldReader.h"
#include "Random.h"
#include "ScanMaker.h"
#include "TestImages.h"
#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace permitscan;
using permitscan_testing::HostBitmap;

namespace {

// 200 images: 50 of each side, 10 card holders a side, each drawing shifted and distorted five
// times (drawing the text costs more than the rest).
struct SideCase {
    const char* side;
    int anchorIndex;
    std::uint64_t seed;
};

constexpr int kHoldersPerSide = 10;
constexpr int kVariants = 5;

// The four search windows lie in the top-left 684 x 151 pixels of a card image (template 0's reaches
// column 683 and row 150), which a shift of up to 15 pixels fills from the top-left 699 x 166 of the
// card: the drawings are cut to a little more than that before the shift, noise and blur, which
// cost far more on a whole card than the search itself.
constexpr int kCutWidth = 720, kCutHeight = 180;

class SynthesisedPermits : public testing::TestWithParam<SideCase> {};

TEST_P(SynthesisedPermits, AnchorFoundAtTheShiftedPlace) {
    const SideCase& c = GetParam();
    std::string error;
    const auto design = cardsynth::loadDesign(cardsynth::defaultDesignPath(), &error);
    ASSERT_TRUE(design.has_value()) << error;
    for (const auto& [key, font] : design->fonts)
        if (!platform::fileExists(font.file)) GTEST_SKIP() << "design font missing: " << font.file;
    cardsynth::CardRenderer renderer(*design);
    const cardsynth::Side* side = design->side(c.side);
    ASSERT_NE(side, nullptr) << c.side;
    const AnchorTemplate& anchor = anchorTemplates()[static_cast<std::size_t>(c.anchorIndex)];

    toolsupport::Random random(c.seed);
    int found = 0, exact = 0, worstError = 0, lowestScore = 100;
    double scoreSum = 0;
    for (int holder = 0; holder < kHoldersPerSide; ++holder) {
        const auto drawn = renderer.draw(*side, cardsynth::randomValues(random.next(), c.side), &error);
        ASSERT_TRUE(drawn.has_value()) << error;
        const platform::Image card = permitscan_testing::cropped(*drawn, kCutWidth, kCutHeight);
        for (int variant = 0; variant < kVariants; ++variant) {
            const int dx = random.integer(-15, 15), dy = random.integer(-15, 15);
            platform::Image image = cardsynth::shifted(card, dx, dy);
            const cardsynth::Distortions distortions{random.uniform(0, 6), random.uniform(0, 1), 0, 1};
            cardsynth::distort(image, distortions, random);

            HostBitmap bitmap = HostBitmap::from(image, 24);
            GreyCopy grey;
            ASSERT_EQ(GreyCopy::make(bitmap.descriptor(), grey), GreyCopyStatus::Ok);
            const GreyView view{grey.info().width, grey.info().height, grey.info().rowBytes, grey.descriptor().bits};
            const AnchorResult result = locateAnchor(view, anchorTemplates());

            const int errorX = std::abs(result.x - (anchor.expectedX + dx)), errorY = std::abs(result.y - (anchor.expectedY + dy));
            const bool right = result.status == 0 && result.anchorIndex == c.anchorIndex && errorX <= 1 && errorY <= 1;
            const std::string what = std::string(c.side) + " of holder " + std::to_string(holder) + " shifted by " +
                                     std::to_string(dx) + ", " + std::to_string(dy);
            EXPECT_TRUE(right) << what << " (noise " << distortions.noiseSigma << ", blur " << distortions.blurSigma
                               << "): status " << result.status << ", template " << result.anchorIndex << " at " << result.x
                               << ", " << result.y << ", score " << result.score;
            if (!right) continue;
            ++found;
            exact += errorX == 0 && errorY == 0;
            worstError = std::max({worstError, errorX, errorY});
            lowestScore = std::min(lowestScore, result.score);
            scoreSum += result.score;
            // A first side selects its layout; a second side given first selects none.
            const bool firstSide = c.anchorIndex % 2 == 0;
            EXPECT_EQ(result.anchorSide, firstSide ? 1 : 4);
            EXPECT_EQ(layoutFor(result.anchorIndex) != nullptr, firstSide);
            if (firstSide) EXPECT_EQ(layoutFor(result.anchorIndex)->firstAnchor, c.anchorIndex);
        }
    }
    EXPECT_EQ(found, kHoldersPerSide * kVariants);
    std::printf("%s: %d of %d anchors found, %d at the exact shifted place, worst error %d px, "
                "scores %d to 100 (mean %.1f)\n",
                c.side, found, kHoldersPerSide * kVariants, exact, worstError, lowestScore, found ? scoreSum / found : 0.0);
    RecordProperty("found", found);
    RecordProperty("exact", exact);
    RecordProperty("lowestScore", lowestScore);
}

INSTANTIATE_TEST_SUITE_P(Sides, SynthesisedPermits,
                         testing::Values(SideCase{"tw-front", 0, 101}, SideCase{"tw-back", 1, 102},
                                         SideCase{"hk-front", 2, 103}, SideCase{"hk-back", 3, 104}),
                         [](const testing::TestParamInfo<SideCase>& info) {
                             std::string name = info.param.side;
                             name.erase(name.find('-'), 1);
                             return name;
                         });

} // namespace
