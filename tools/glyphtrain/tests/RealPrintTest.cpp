#include "RealPrint.h"
#include "GlyphSort.h"
#include "TempFolder.h"
#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace glyphtrain;

namespace {

void writeText(const std::string& path, const std::string& text) {
    ASSERT_TRUE(platform::writeWholeFile(path, text.data(), text.size()));
}

TEST(RealLines, TruthFileLayout) {
    struct Case {
        const char* name;
        const char* json; // nullptr: no truth.json at all
        int lines;        // -1: refused
    } cases[] = {
        {"missing file", nullptr, -1},
        {"not JSON", "{\"lines\": [", -1},
        {"no list", "{\"about\": \"x\"}", -1},
        {"line without text", "{\"lines\": [{\"file\": \"a.png\"}]}", -1},
        {"empty text", "{\"lines\": [{\"file\": \"a.png\", \"truth\": \"\"}]}", -1},
        {"file outside lines/", "{\"lines\": [{\"file\": \"../a.png\", \"truth\": \"A<\"}]}", -1},
        {"two lines, kind optional",
         "{\"lines\": [{\"file\": \"a.png\", \"truth\": \"A<\", \"kind\": \"scan\"}, {\"file\": \"b.png\", "
         "\"truth\": \"0\"}]}",
         2},
    };
    for (const auto& c : cases) {
        testing_support::TempFolder folder;
        if (c.json) writeText(folder.file("truth.json"), c.json);
        std::string error;
        const auto lines = readRealLines(folder.path(), &error);
        if (c.lines < 0) {
            EXPECT_FALSE(lines) << c.name;
            EXPECT_NE(error.find("truth.json"), std::string::npos) << c.name << ": " << error;
        } else {
            ASSERT_TRUE(lines) << c.name << ": " << error;
            ASSERT_EQ(static_cast<int>(lines->size()), c.lines) << c.name;
            EXPECT_EQ((*lines)[0].kind, "scan");
            EXPECT_EQ((*lines)[1].truth, "0");
        }
    }
}

// A line of six monospaced "glyphs" on paper: solid blocks in the even cells, hollow frames in
// the odd ones, with the disturbances of a photographed page around it.
struct LineScene {
    const char* name;
    int tilt;       // rows the line descends from first glyph to last
    bool pageEdge;  // a dark strip down the crop's left side, as where the page ends
    bool redStamp;  // a red mark across the third and fourth glyphs
    bool greyLight; // the paper darkens from left to right
};

platform::Image drawLine(const LineScene& scene) {
    constexpr int kWidth = 200, kHeight = 44, kPitch = 20;
    platform::Image image = platform::Image::blank(kWidth, kHeight, platform::PixelFormat::Bgr24, 235);
    auto paint = [&](int x, int y, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
        if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return;
        std::uint8_t* p = image.row(y) + 3 * x;
        p[0] = b, p[1] = g, p[2] = r;
    };
    if (scene.greyLight)
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const auto v = static_cast<std::uint8_t>(235 - 70 * x / kWidth);
                paint(x, y, v, v, v);
            }
    // The stamp lies under the print: black ink covers red.
    if (scene.redStamp)
        for (int y = 8; y < 36; ++y)
            for (int x = 75; x < 100; ++x)
                if ((x + y) % 3 != 0) paint(x, y, 40, 40, 230);
    for (int i = 0; i < 6; ++i) {
        const int left = 40 + i * kPitch, top = 12 + scene.tilt * i / 5;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 13; ++x) {
                const bool frame = x < 3 || x >= 10 || y < 3 || y >= 17;
                if (i % 2 == 0 || frame) paint(left + x, top + y, 20, 20, 20);
            }
    }
    if (scene.pageEdge)
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < 14; ++x)
                paint(x, y, 90, 90, 90);
    return image;
}

TEST(CutLine, OneGlyphPerCellThroughPageDisturbances) {
    const LineScene scenes[] = {
        {"clean", 0, false, false, false},       {"descending", 4, false, false, false},
        {"page edge", 0, true, false, false},    {"red stamp", 0, false, true, false},
        {"uneven light", 0, false, false, true}, {"all at once", 3, true, true, true},
    };
    for (const auto& scene : scenes) {
        const auto glyphs = cutLine(drawLine(scene), 6);
        ASSERT_TRUE(glyphs) << scene.name;
        ASSERT_EQ(glyphs->size(), 6u) << scene.name;
        for (int i = 0; i < 6; ++i) {
            const BinaryGlyph& g = (*glyphs)[static_cast<std::size_t>(i)];
            ASSERT_GT(g.width, 0) << scene.name << " cell " << i;
            // Brought to the reading height: 20 rows of print become about 30.
            EXPECT_NEAR(g.height - 2, kRealCapHeight, 3) << scene.name << " cell " << i;
            int ink = 0;
            for (auto v : g.ink)
                ink += v;
            const double filled = static_cast<double>(ink) / ((g.width - 2) * (g.height - 2));
            if (i % 2 == 0)
                EXPECT_GT(filled, 0.9) << scene.name << " cell " << i << " should be solid";
            else
                EXPECT_LT(filled, 0.75) << scene.name << " cell " << i << " should be hollow";
        }
    }
}

TEST(CutLine, NothingToCut) {
    EXPECT_FALSE(cutLine(drawLine({"clean", 0, false, false, false}), 0));
    EXPECT_FALSE(cutLine(platform::Image::blank(120, 30, platform::PixelFormat::Grey8, 200), 4));
    EXPECT_FALSE(cutLine(platform::Image{}, 4));
}

TEST(RealPrintEvaluation, CountsKindsAndConfusions) {
    RealPrintEvaluation evaluation;
    evaluation.addUnreadable({"a.png", "0O<", "scan"});
    EXPECT_EQ(evaluation.lettersAndDigits().total, 2);
    EXPECT_EQ(evaluation.lettersAndDigits().correct, 0);
    EXPECT_EQ(evaluation.filler().total, 1);
    EXPECT_EQ(evaluation.zeros(), 1);
    EXPECT_EQ(evaluation.zerosReadAsO(), 0);
    const auto worst = evaluation.worstCharacters(2);
    ASSERT_EQ(worst.size(), 2u);
    EXPECT_EQ(worst[0].second.correct, 0);
    const auto confusions = evaluation.worstConfusions(5);
    ASSERT_EQ(confusions.size(), 3u);
    EXPECT_EQ(confusions[0].first.substr(0, 4), "0 ->");
}

// The shipped dictionary on the copy of the real-print lines kept with these tests (both halves):
// the figures may not fall back below a little under what the dictionary achieved when it was
// trained (letters and digits 98.32 %, fillers 99.62 %, 6 zeros of 146 read as 'o', 1 'O' of 21
// read as zero). The zero prior of the training was halved so that a 300 dpi scan's O reads as
// O again; that costs zeros read as 'o' here, hence the higher bound than the one before (2).
constexpr double kLettersAtLeast = 97.9;
constexpr double kFillersAtLeast = 99.5;
constexpr int kZerosAsOAtMost = 8;
constexpr int kOsAsZeroAtMost = 3;

TEST(RealPrint, ShippedDictionaryReadsTheValidationLines) {
    const char* source = std::getenv("CARDSCAN_SOURCE_DIR");
    if (!source) GTEST_SKIP() << "CARDSCAN_SOURCE_DIR is not set";
    const std::string data = platform::joinPath(source, "data");
    const std::string folder = platform::joinPath(source, "tools/glyphtrain/tests/data/real-mrz");
    if (!platform::fileExists(platform::joinPath(data, "SegRecog.dat")) ||
        !platform::fileExists(platform::joinPath(folder, "truth.json")))
        GTEST_SKIP() << "dictionary or real-print lines not found under " << source;
    ASSERT_EQ(InitDictionary(data.c_str()), 0);
    std::string error;
    const auto lines = readRealLines(folder, &error);
    ASSERT_TRUE(lines) << error;
    ASSERT_EQ(lines->size(), 38u);
    RealPrintEvaluation evaluation;
    for (const auto& line : *lines) {
        const auto image = platform::readImageFile(
            platform::joinPath(platform::joinPath(folder, "lines"), line.file), &error);
        ASSERT_TRUE(image) << error;
        const auto glyphs = cutLine(*image, static_cast<int>(line.truth.size()));
        ASSERT_TRUE(glyphs) << line.file;
        evaluation.add(line, *glyphs);
    }
    EXPECT_EQ(evaluation.lettersAndDigits().total, 954);
    EXPECT_EQ(evaluation.filler().total, 532);
    EXPECT_GE(evaluation.lettersAndDigits().percent(), kLettersAtLeast);
    EXPECT_GE(evaluation.filler().percent(), kFillersAtLeast);
    EXPECT_LE(evaluation.zerosReadAsO(), kZerosAsOAtMost);
    EXPECT_LE(evaluation.osReadAsZero(), kOsAsZeroAtMost);
}

} // namespace
