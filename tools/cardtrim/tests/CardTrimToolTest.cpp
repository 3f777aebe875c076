// The cardtrim tool as a user runs it: scans in, crops out, and its answers to wrong input.
#include "RunTool.h"
#include "ScanFixture.h"
#include "TempFolder.h"

#include "platform/FileSystem.h"
#include "platform/Image.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using testing_support::ToolRun;

// The tests search r.out for error texts that the tool prints to stderr as well as for its normal
// report, so the captured text has to hold both streams.
ToolRun run(const std::string& arguments) {
    return testing_support::runTool(CARDTRIM_TOOL, arguments, true);
}

// Copies row by row because the drawn scan steps by its own stride, which need not equal the
// image's rowBytes.
platform::Image asImage(const cardtrim::fixture::Scan& scan) {
    platform::Image image = platform::Image::blank(scan.width, scan.height, platform::PixelFormat::Bgr24);
    for (int y = 0; y < scan.height; ++y)
        std::memcpy(image.row(y), scan.bytes.data() + static_cast<std::size_t>(y) * scan.stride,
                    image.rowBytes());
    return image;
}

// Gives each test its own folder and keeps the scan drawn last in scan_, whose card rectangle is
// what the crops are measured against.
class CardTrimTool : public ::testing::Test {
  protected:
    // Replaces scan_, so after two calls only the second scan's card can be compared. It checks
    // with EXPECT because gtest's ASSERT macros return without a value and cannot be used in a
    // function that returns a string.
    std::string writeScan(const std::string& name, int dpi, std::uint32_t seed) {
        scan_ = cardtrim::fixture::drawScan(cardtrim::fixture::drawnCard(),
                                            cardtrim::fixture::randomPlacement(dpi, seed));
        EXPECT_TRUE(platform::writeImageFile(asImage(scan_), folder_.file(name)));
        return folder_.file(name);
    }
    // No test creates none.ini, so the tool runs without a settings file. Naming it also keeps a
    // settings file beside the program from affecting the results.
    std::string settings() const { return "--settings " + folder_.file("none.ini"); }

    testing_support::TempFolder folder_;
    cardtrim::fixture::Scan scan_;
};

TEST_F(CardTrimTool, CropsOneScanAndSaysWhere) {
    for (const char* output : {"crop.png", "crop.bmp"}) {
        // The seed is the same in both rounds, so PNG and BMP output are tested on the same
        // placement of the card.
        const std::string in = writeScan("scan.png", 200, 11);
        const ToolRun r = run("--dpi 200 " + settings() + " " + in + " " + folder_.file(output));
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("result 1"), std::string::npos) << r.out;
        auto crop = platform::readImageFile(folder_.file(output));
        ASSERT_TRUE(crop) << output;
        EXPECT_EQ(crop->sourceBitsPerPixel, 24);
        // Six pixels at 200 dpi are about 0.76 mm (6 / 200 × 25.4), the most by which the crop may
        // differ from the drawn card.
        EXPECT_NEAR(crop->width, scan_.card.right - scan_.card.left, 6) << output;
        EXPECT_NEAR(crop->height, scan_.card.bottom - scan_.card.top, 6) << output;
    }
}

TEST_F(CardTrimTool, SaysWhatTheDeskewDidWhenTheSettingsTurnItOn) {
    cardtrim::fixture::Placement placement = cardtrim::fixture::randomPlacement(200, 12);
    // The fixed angle replaces the random one so that the printed value can be checked.
    placement.skewDegrees = -1.5;
    scan_ = cardtrim::fixture::drawScan(cardtrim::fixture::drawnCard(), placement);
    ASSERT_TRUE(platform::writeImageFile(asImage(scan_), folder_.file("skewed.png")));
    const std::string text = "[General]\nDeskew=1\n";
    ASSERT_TRUE(platform::writeWholeFile(folder_.file("deskew.ini"), text.data(), text.size()));
    const ToolRun r = run("--dpi 200 --settings " + folder_.file("deskew.ini") + " " +
                          folder_.file("skewed.png") + " " + folder_.file("crop.png"));
    ASSERT_EQ(r.status, 0) << r.out;
    // The tool prints three decimals, so this prefix accepts measured angles from -1.500 to
    // -1.599.
    EXPECT_NE(r.out.find("card at -1.5"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("turned upright before the crop"), std::string::npos) << r.out;
    auto crop = platform::readImageFile(folder_.file("crop.png"));
    ASSERT_TRUE(crop);
    // A 600-pixel edge tilted by 1.5 degrees rises about 16 pixels (600 × 0.026), far more than
    // the 4 allowed here.
    EXPECT_NEAR(crop->height, scan_.card.bottom - scan_.card.top, 4);
    // Without the key, nothing is said about it.
    const ToolRun plain =
        run("--dpi 200 " + settings() + " " + folder_.file("skewed.png") + " " + folder_.file("plain.png"));
    // Of the tool's messages only the deskew line has the word "degrees", so its absence shows
    // that no angle was reported.
    EXPECT_EQ(plain.out.find("degrees"), std::string::npos) << plain.out;
}

TEST_F(CardTrimTool, SeveralScansIntoAFolder) {
    // One BMP and one PNG input cover both naming rules of --out-dir: BMP stays BMP, and PNG gives
    // PNG.
    const std::string a = writeScan("a.bmp", 100, 1);
    const std::string b = writeScan("b.png", 100, 2);
    // The folder must be made first, since the tool refuses one that does not exist.
    ASSERT_TRUE(platform::createFolder(folder_.file("out")));
    const ToolRun r =
        run("--dpi 100 " + settings() + " --out-dir " + folder_.file("out") + " " + a + " " + b);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(platform::fileExists(folder_.file("out/a.bmp")));
    EXPECT_TRUE(platform::fileExists(folder_.file("out/b.png")));
}

TEST_F(CardTrimTool, RefusesWhatItCannotCrop) {
    const std::string scan = writeScan("scan.png", 150, 3);
    // Uses the scan that writeScan has just left in scan_, so that call has to come first.
    platform::Image grey = platform::toGrey(asImage(scan_));
    ASSERT_TRUE(platform::writeImageFile(grey, folder_.file("grey.png")));
    struct Case {
        const char* what;
        std::string arguments;
        int status;
        const char* says;
    };
    // Status 2 marks wrong use, found before any scan is read; status 1 marks an input that
    // failed. No case passes --settings, because each run ends before the settings would be read.
    const Case cases[] = {
        {"unsupported dpi", "--dpi 120 " + scan + " " + folder_.file("o.png"), 2, "unsupported resolution"},
        {"no dpi", scan + " " + folder_.file("o.png"), 2, "--dpi"},
        {"unreadable file", "--dpi 150 " + folder_.file("missing.png") + " " + folder_.file("o.png"), 1,
         "missing.png"},
        {"grey image", "--dpi 150 " + folder_.file("grey.png") + " " + folder_.file("o.png"), 1, "24-bit"},
        {"unknown output type", "--dpi 150 " + scan + " " + folder_.file("o.jpg"), 2, ".bmp or .png"},
        {"missing output folder", "--dpi 150 --out-dir " + folder_.file("nowhere") + " " + scan, 2,
         "no such folder"},
    };
    for (const Case& c : cases) {
        const ToolRun r = run(c.arguments);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.what << ": " << r.out;
    }
    // The first four cases name o.png as their output, so it would exist if one of them had
    // written something despite its error.
    EXPECT_FALSE(platform::fileExists(folder_.file("o.png")));
}

} // namespace
