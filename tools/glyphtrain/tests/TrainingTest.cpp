/*
 * Checks the training pipeline from the table of character classes to a finished dictionary file.
 * The class table, discriminant directions and clustering are each tested alone on small inputs
 * with known answers. The full run then collects rendered samples, trains on them twice, writes
 * the encoded result to disk and reads the same renders back through the classifier loaded from
 * it. Random draws come from generators with fixed seeds, so results can be compared exactly. The
 * tests that render glyphs skip themselves unless every training font is present.
 */
#include "Training.h"
#include "GlyphSort.h"
#include "KMeans.h"
#include "LabelSet.h"
#include "Lda.h"
#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <unistd.h>

using namespace glyphtrain;

namespace {

TEST(LabelSet, DictionaryOrderAndGbkLabels) {
    const auto& classes = labelSet();
    ASSERT_EQ(classes.size(), 111u);
    // Lower-case indices follow from the letter, 10 + ('z' - 'a') = 35, but capitals have gaps: D
    // sits at 38, only two after A at 36.
    const std::pair<int, const char*> cells[] = {{0, "0"},   {9, "9"},   {10, "a"}, {35, "z"}, {36, "A"},
                                                 {38, "D"},  {54, "Y"},  {55, "#"}, {62, "<"}, {74, "."},
                                                 {75, "》"}, {109, "⑩"}, {110, ","}};
    for (auto [index, text] : cells)
        EXPECT_EQ(classes[static_cast<std::size_t>(index)].character, text) << index;
    // A single-byte character has 0x20 as its first byte; the full-width ones below fill both
    // bytes with their GBK code.
    EXPECT_EQ(classes[0].label, (glyphsort::Label{0x20, '0'}));
    EXPECT_EQ(classes[80].label, (glyphsort::Label{0xA3, 0xAC}));  // full-width comma
    EXPECT_EQ(classes[100].label, (glyphsort::Label{0xA2, 0xD9})); // circled one
    // The set drops duplicates, so a size of 111 proves that no two classes share a label.
    std::set<glyphsort::Label> distinct;
    for (const auto& c : classes)
        distinct.insert(c.label);
    EXPECT_EQ(distinct.size(), 111u);
    // Capitals without a class of their own are learnt by their lower-case class.
    EXPECT_EQ(classes[10 + ('o' - 'a')].samples, (std::vector<char32_t>{'o', 'O'}));
    EXPECT_EQ(classes[10 + ('a' - 'a')].samples, (std::vector<char32_t>{'a'}));
}

TEST(Lda, FindsTheSeparatingAxisWithUnitSpread) {
    // Three classes apart along axis 2 only; the other axes are noise of the same spread.
    Random random(5);
    ScatterAccumulator scatter(4, 3);
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 2000; ++i) {
            // The class means on axis 2 are 0, 10 and 20, while each axis has noise of variance 1.
            double x[4] = {random.normal(), random.normal(), 10.0 * c + random.normal(), random.normal()};
            scatter.add(c, x);
        }
    scatter.flush();
    const Eigen::MatrixXd directions = discriminantDirections(scatter, 1, 0.0);
    const Eigen::VectorXd v = directions.row(0).transpose();
    // This ratio is the cosine of the angle to axis 2; the absolute value is needed because a
    // direction's sign is arbitrary.
    EXPECT_GT(std::abs(v(2)) / v.norm(), 0.99);
    EXPECT_NEAR(v.norm(), 1.0, 0.05); // unit within-class spread along the direction
}

TEST(KMeans, FindsSeparatedClustersDeterministically) {
    // Points are stored flat as x, y pairs: one cluster around (0, 5), the other around (-3, 0).
    std::vector<double> points;
    Random noise(9);
    for (int i = 0; i < 100; ++i) {
        points.push_back(noise.uniform(-0.1, 0.1));
        points.push_back(5 + noise.uniform(-0.1, 0.1));
        points.push_back(-3 + noise.uniform(-0.1, 0.1));
        points.push_back(noise.uniform(-0.1, 0.1));
    }
    Random a(1), b(1);
    auto centres = kMeans(points, 2, 2, a);
    EXPECT_EQ(centres, kMeans(points, 2, 2, b));
    // The order of the centres is not part of the contract, so they are sorted by x, moving both
    // coordinates together.
    if (centres[0] > centres[2]) {
        std::swap(centres[0], centres[2]);
        std::swap(centres[1], centres[3]);
    }
    EXPECT_NEAR(centres[0], -3, 0.05);
    EXPECT_NEAR(centres[1], 0, 0.05);
    EXPECT_NEAR(centres[2], 0, 0.05);
    EXPECT_NEAR(centres[3], 5, 0.05);
}

// One two-dimensional point for eight centres: all 16 values must be filled, each centre repeating
// (1, 2).
TEST(KMeans, FewerPointsThanCentres) {
    std::vector<double> points = {1, 2};
    Random random(3);
    auto centres = kMeans(points, 2, 8, random);
    ASSERT_EQ(centres.size(), 16u);
    for (std::size_t i = 0; i < 16; i += 2) {
        EXPECT_EQ(centres[i], 1);
        EXPECT_EQ(centres[i + 1], 2);
    }
}

bool fontsInstalled() {
    for (const auto& font : trainingFonts())
        if (!platform::fileExists(font.file)) return false;
    return true;
}

TEST(Training, SameSeedSameFileAndRecognisesItsOwnRenders) {
    if (!fontsInstalled()) GTEST_SKIP() << "training fonts are not installed";
    // One pixel size and one variant of each kind keep the two training runs short.
    SamplePlan plan = trainingPlan();
    plan.pixelSizes = {40};
    plan.variantsPerSize = 1;
    plan.capturedVariantsPerSize = 1;
    std::vector<Sample> samples;
    std::vector<BinaryGlyph> glyphs;
    std::string error;
    ASSERT_TRUE(forEachSample(
        plan,
        [&](const Sample& s, const BinaryGlyph& g) {
            samples.push_back(s);
            glyphs.push_back(g);
        },
        &error))
        << error;
    ASSERT_GT(samples.size(), 500u);

    const auto first = glyphsort::encodeDictionary(trainDictionary(samples, 11));
    const auto second = glyphsort::encodeDictionary(trainDictionary(samples, 11));
    ASSERT_EQ(first.size(), glyphsort::kDictionaryFileSize);
    EXPECT_EQ(first, second);

    // Through the exported classifier: the training renders themselves are recognised.
    char folder[] = "/tmp/glyphtrain-test-XXXXXX";
    // mkdtemp writes the final name into the array, which is why it is not a pointer to a literal.
    ASSERT_NE(mkdtemp(folder), nullptr);
    ASSERT_TRUE(platform::writeWholeFile(glyphsort::dictionaryPath(folder), first.data(), first.size()));
    ASSERT_EQ(InitDictionary(folder), 0);
    Evaluation evaluation;
    for (std::size_t i = 0; i < samples.size(); ++i)
        evaluation.add(samples[i], glyphs[i]);
    EXPECT_GT(evaluation.overall().percent(), 95.0);
    // rmdir removes only an empty directory, so the file goes first.
    platform::deleteFile(glyphsort::dictionaryPath(folder));
    rmdir(folder);
}

TEST(Samples, CapturedRendersAreBinaryReproducibleAndReadAtAboutThirtyPixels) {
    if (!fontsInstalled()) GTEST_SKIP() << "training fonts are not installed";
    const auto& font = trainingFonts().front();
    auto face = toolsupport::FontFace::open(font.file, font.index);
    ASSERT_TRUE(face);
    // Equal seeds give equal renders only while both generators are used in step: distortion
    // first, then glyph, once per round.
    Random drawsA(17), drawsB(17);
    int lowResolution = 0;
    for (int i = 0; i < 40; ++i) {
        const Distortion d = drawCaptureDistortion(60, drawsA);
        ASSERT_TRUE(d.captured);
        const auto a = renderGlyph(*face, U'H', d, drawsA);
        const auto b = renderGlyph(*face, U'H', drawCaptureDistortion(60, drawsB), drawsB);
        ASSERT_EQ(a.has_value(), b.has_value());
        if (!a) continue;
        EXPECT_EQ(a->ink, b->ink) << i;
        // These starting values make a glyph without ink fail the height check: bottom - top + 1
        // becomes -height. Ink in rows 5 to 34 gives 30.
        int top = a->height, bottom = -1;
        for (int y = 0; y < a->height; ++y)
            for (int x = 0; x < a->width; ++x) {
                const auto v = a->ink[static_cast<std::size_t>(y) * static_cast<std::size_t>(a->width) +
                                      static_cast<std::size_t>(x)];
                ASSERT_LE(v, 1);
                if (v) top = std::min(top, y), bottom = std::max(bottom, y);
            }
        if (d.captureEm < d.pixelSize) {
            // Seen at 8 to 14 pixels of cap height and enlarged: read at 25 to 36.
            ++lowResolution;
            EXPECT_GE(bottom - top + 1, 22) << i;
            EXPECT_LE(bottom - top + 1, 40) << i;
        }
    }
    // Without this the height checks could pass by never running.
    EXPECT_GT(lowResolution, 5);
}

} // namespace
