// The exported call: its settings file beside the library, its results and its refusals. The
// library is copied into a folder of the test's own, so that a settings file can be put beside it.
#include "CardTrim.h"
#include "ScanFixture.h"
#include "TempFolder.h"

#include "platform/FileSystem.h"
#include "platform/SharedLibrary.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace cardtrim;

namespace {

using CardTrimFunction = decltype(&::CardTrim);

class CopiedLibrary : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(platform::copyFileReplacing(CARDTRIM_LIBRARY, folder_.file(CARDSCAN_LIBRARY_FILE("CardTrim"))));
        library_ = platform::SharedLibrary::open(folder_.file(CARDSCAN_LIBRARY_FILE("CardTrim")));
        ASSERT_TRUE(library_.loaded()) << library_.error();
        cardTrim_ = library_.bind<CardTrimFunction>("CardTrim");
        ASSERT_NE(cardTrim_, nullptr);
    }
    void writeSettings(const std::string& content) {
        ASSERT_TRUE(
            platform::writeWholeFile(folder_.file("IDCardDeskewConfig.ini"), content.data(), content.size()));
    }

    testing_support::TempFolder folder_;
    platform::SharedLibrary library_;
    CardTrimFunction cardTrim_ = nullptr;
};

TEST_F(CopiedLibrary, CropsWithTheBuiltInSettings) {
    fixture::Scan scan = fixture::drawScan(fixture::drawnCard(), fixture::randomPlacement(200, 3));
    int32_t w = scan.width, h = scan.height;
    ASSERT_EQ(cardTrim_(scan.bytes.data(), &w, &h, 24, 0, 0, 0, 200), 1);
    EXPECT_NEAR(w, scan.card.right - scan.card.left, 6);
    EXPECT_NEAR(h, scan.card.bottom - scan.card.top, 6);
}

TEST_F(CopiedLibrary, ReadsTheSettingsFileBesideItselfOnEveryCall) {
    // A flat bright image from column 30: no right edge to find, so the crop is cardWidth wide.
    auto flat = [] {
        fixture::Scan scan;
        scan.width = 400;
        scan.height = 250;
        scan.stride = (24 * 400 + 31) / 32 * 4;
        scan.bytes.assign(scan.stride * 250, 0);
        for (int y = 0; y < 250; ++y)
            for (int x = 0; x < 400; ++x)
                scan.pixel(x, y)[0] = scan.pixel(x, y)[1] = x >= 30 ? 230 : 20;
        return scan;
    };
    fixture::Scan scan = flat();
    int32_t w = scan.width, h = scan.height;
    ASSERT_EQ(cardTrim_(scan.bytes.data(), &w, &h, 24, 0, 0, 0, 100), 1);
    EXPECT_EQ(w, 337);

    writeSettings("[Width]\nwidth100=300\n");
    scan = flat();
    w = scan.width, h = scan.height;
    ASSERT_EQ(cardTrim_(scan.bytes.data(), &w, &h, 24, 0, 0, 0, 100), 1);
    EXPECT_EQ(w, 300);

    writeSettings("[Width]\nwidth100=250\n");
    scan = flat();
    w = scan.width, h = scan.height;
    ASSERT_EQ(cardTrim_(scan.bytes.data(), &w, &h, 24, 7, 8, 9, 100), 1); // the reserved values are ignored
    EXPECT_EQ(w, 250);
}

TEST_F(CopiedLibrary, StraightensASkewedCardWhenTheSettingsFileSaysSo) {
    // At 300 dpi and 1.5 degrees the turned card's outline is 27 rows higher than the card: cropped
    // as it lies, the crop keeps them (the top and bottom are looked for within 20 rows of the
    // image's borders); straightened, the crop is the card.
    fixture::Placement placement = fixture::randomPlacement(300, 6);
    placement.skewDegrees = 1.5;
    const fixture::Scan skewed = fixture::drawScan(fixture::drawnCard(), placement);
    const int cardHeight = skewed.card.bottom - skewed.card.top;
    for (const char* settings : {"", "[General]\nDeskew=0\n", "[General]\nDeskew=1\n"}) {
        writeSettings(settings);
        fixture::Scan scan = skewed;
        int32_t w = scan.width, h = scan.height;
        ASSERT_EQ(cardTrim_(scan.bytes.data(), &w, &h, 24, 0, 0, 0, 300), 1) << settings;
        if (std::string(settings).find("Deskew=1") != std::string::npos)
            EXPECT_NEAR(h, cardHeight, 3) << settings;
        else
            EXPECT_GT(h, cardHeight + 20) << settings;
    }
}

TEST_F(CopiedLibrary, RefusesWithoutChangingTheSizes) {
    fixture::Scan scan = fixture::drawScan(fixture::drawnCard(), fixture::randomPlacement(100, 4));
    const std::vector<std::uint8_t> before = scan.bytes;
    int32_t w = scan.width, h = scan.height;
    EXPECT_EQ(cardTrim_(nullptr, &w, &h, 24, 0, 0, 0, 100), -1);
    EXPECT_EQ(cardTrim_(scan.bytes.data(), nullptr, &h, 24, 0, 0, 0, 100), -1);
    EXPECT_EQ(cardTrim_(scan.bytes.data(), &w, nullptr, 24, 0, 0, 0, 100), -1);
    EXPECT_EQ(cardTrim_(scan.bytes.data(), &w, &h, 32, 0, 0, 0, 100), -1);
    EXPECT_EQ(cardTrim_(scan.bytes.data(), &w, &h, 24, 0, 0, 0, 120), -1);
    EXPECT_EQ(w, scan.width);
    EXPECT_EQ(h, scan.height);
    EXPECT_TRUE(scan.bytes == before);
}

} // namespace
