// The lsd tool as a user runs it: its printed segments against the reference vector, byte for
// byte, from a PGM file and from raw doubles; and its answers to wrong use.
#include "LsdVectors.h"
#include "RunTool.h"
#include "TempFolder.h"

#include "platform/FileSystem.h"
#include "platform/Image.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

using namespace cardtrim::lsd;

namespace {

using testing_support::ToolRun;

// Runs the tool with the last argument false, for tests that look at its printed segments or its
// status alone.
ToolRun run(const std::string& arguments) {
    return testing_support::runTool(LSD_TOOL, arguments, false);
}

// Loads the reference picture and the text of its expected segments anew for each test, so a test
// may rely on image_ and expected_ belonging together.
class LsdTool : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = vectors::vectorsFolder();
        // A skip in SetUp() also keeps the test body from running, so without the vectors these
        // tests are reported as skipped, not failed. The asserts below stop the body in the same
        // way.
        if (folder_.empty())
            GTEST_SKIP()
                << "the detector's vectors are not there (CARDSCAN_SOURCE_DIR/cardtrim/lsd/tests/data)";
        auto image = vectors::readGzippedPgm(folder_ + "/shapes-320x240.pgm.gz");
        ASSERT_TRUE(image);
        image_ = *image;
        auto expected = platform::readWholeFile(folder_ + "/shapes-320x240.segments.txt");
        ASSERT_TRUE(expected);
        expected_.assign(expected->begin(), expected->end());
    }
    std::string folder_;
    vectors::GreyImage image_;
    std::string expected_;
    testing_support::TempFolder temp_;
};

TEST_F(LsdTool, PrintsTheReferenceSegmentsFromAGreyImage) {
    platform::Image grey = platform::Image::blank(image_.width, image_.height, platform::PixelFormat::Grey8);
    for (std::size_t i = 0; i < image_.values.size(); ++i)
        grey.pixels[i] = static_cast<std::uint8_t>(image_.values[i]);
    // The same grey picture in three formats has to give the same text: the way a file is stored
    // must not reach the detector.
    for (const char* name : {"shapes.pgm", "shapes.png", "shapes.bmp"}) {
        ASSERT_TRUE(platform::writeImageFile(grey, temp_.file(name)));
        const ToolRun r = run(temp_.file(name));
        EXPECT_EQ(r.status, 0) << name;
        EXPECT_EQ(r.out, expected_) << name;
    }
}

TEST_F(LsdTool, ReadsByteZeroOfAColourImage) {
    // Blue carries the picture; green and red are noise the detector must not see.
    platform::Image colour =
        platform::Image::blank(image_.width, image_.height, platform::PixelFormat::Bgr24);
    for (std::size_t i = 0; i < image_.values.size(); ++i) {
        colour.pixels[3 * i] = static_cast<std::uint8_t>(image_.values[i]);
        // The cast keeps the low eight bits, so the noise runs through the whole byte range: pixel
        // 9 gets 279 - 256 = 23 here and 63 in the next channel.
        colour.pixels[3 * i + 1] = static_cast<std::uint8_t>(i * 31);
        colour.pixels[3 * i + 2] = static_cast<std::uint8_t>(i * 7);
    }
    ASSERT_TRUE(platform::writeImageFile(colour, temp_.file("shapes.png")));
    const ToolRun r = run(temp_.file("shapes.png"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, expected_);
}

// Writes the doubles in the byte order that the tool's raw reader expects, lowest byte first on
// any host.
TEST_F(LsdTool, PrintsTheReferenceSegmentsFromRawDoubles) {
    std::string bytes(image_.values.size() * 8, '\0');
    for (std::size_t i = 0; i < image_.values.size(); ++i) {
        std::uint64_t bits;
        std::memcpy(&bits, &image_.values[i], 8);
        for (int b = 0; b < 8; ++b)
            bytes[i * 8 + b] = static_cast<char>((bits >> (8 * b)) & 0xFF); // little-endian
    }
    ASSERT_TRUE(platform::writeWholeFile(temp_.file("shapes.raw"), bytes.data(), bytes.size()));
    // 320 x 240 doubles are 614400 bytes, just the file's length. The run below asks for 320 x
    // 239, which needs 611840, so the same file is then too long.
    const ToolRun r = run("--raw 320 240 " + temp_.file("shapes.raw"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, expected_);
    // A file of the wrong length is refused.
    EXPECT_EQ(run("--raw 320 239 " + temp_.file("shapes.raw")).status, 1);
}

// Stripes that a failing sensor draws stop the detection at its work budget: the tool says so and
// exits with 1, and with --work tells how far the work went.
TEST(LsdToolUse, StripesStopAtTheWorkBudget) {
    static const std::uint8_t pattern[5] = {0xf4, 0xb6, 0x2a, 0x09, 0xdb};
    const int width = 298, height = 229;
    // Row length of a 24-bit bitmap, padded to a multiple of four: 3 * 298 = 894 becomes 896. As
    // 896 leaves 1 when divided by 5, the pattern moves on by one byte from row to row. Along a
    // row it advances by three, so row 0 begins f4, 09, b6, db, 2a.
    const std::size_t stride = (3 * static_cast<std::size_t>(width) + 3) / 4 * 4;
    platform::Image image = platform::Image::blank(width, height, platform::PixelFormat::Grey8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.row(y)[x] =
                pattern[(static_cast<std::size_t>(y) * stride + 3 * static_cast<std::size_t>(x)) % 5];
    testing_support::TempFolder folder;
    const std::string path = folder.file("stripes.pgm");
    ASSERT_TRUE(platform::writeImageFile(image, path));
    // Passes true here because both texts looked for below are messages and not segments; the tool
    // writes its work line to stderr.
    const ToolRun result = testing_support::runTool(LSD_TOOL, "--work " + path, true);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.out.find(std::string("LSD Error: ") + kWorkBudgetMessage + "\n"), std::string::npos)
        << result.out;
    // The work line must be there although the detection failed, so the tool has to print it
    // before it leaves.
    EXPECT_NE(result.out.find("lsd: work "), std::string::npos) << result.out;
}

TEST(LsdToolUse, WrongUseIsRefused) {
    struct Case {
        const char* arguments;
        int status;
    };
    // Status 2 stands for a command line that is refused before any file is opened, so the files
    // named need not exist. The last case is a proper call whose image cannot be read, which gives
    // 1.
    const Case cases[] = {
        {"", 2},
        {"--time 0 x.pgm", 2},
        {"--raw 0 5 x.raw", 2},
        {"--bogus x.pgm", 2},
        {"a.pgm b.pgm", 2},
        {"/nonexistent/x.pgm", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.arguments).status, c.status) << "lsd " << c.arguments;
}

} // namespace
