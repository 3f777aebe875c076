#include "GlyphSort.h"

#include "DictionaryFixture.h"
#include "GlyphClassifier.h"
#include "GlyphFeatures.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace glyphsort;
using glyphsort::fixture::Glyph;
using testing_support::TempFolder;

namespace {

constexpr float kFar = 1000.0f;

// Loads a dictionary whose projection is zero, so that every glyph projects onto the origin and
// a class's distance is the length of its nearest prototype.
class ZeroProjection : public testing::Test {
protected:
    void load(const DictionaryContent& content) {
        ASSERT_TRUE(fixture::writeDictionary(folder_.path(), content));
        ASSERT_EQ(InitDictionary(folder_.path().c_str()), 0);
    }

    // Every class far away except those given.
    static DictionaryContent withDistances(std::initializer_list<std::pair<int, float>> near) {
        DictionaryContent content = fixture::zeroDictionary();
        for (int c = 0; c < kClassCount; ++c)
            for (int t = 0; t < kPrototypesPerClass; ++t) fixture::placePrototype(content, c, t, kFar + static_cast<float>(c));
        for (auto [c, length] : near)
            for (int t = 0; t < kPrototypesPerClass; ++t) fixture::placePrototype(content, c, t, length);
        return content;
    }

    std::vector<GlyphCandidate> classify(int count) {
        std::vector<GlyphCandidate> out(static_cast<std::size_t>(count));
        GlyphImage image = glyph_.image();
        EXPECT_EQ(SingleClassify_eng(&image, out.data(), count, 0), 1);
        return out;
    }

    static std::vector<int> classesOf(const std::vector<GlyphCandidate>& candidates) {
        std::vector<int> classes;
        for (const auto& c : candidates) classes.push_back(c.classIndex);
        return classes;
    }

    TempFolder folder_;
    Glyph glyph_ = fixture::ring(30, 40, 4);
};

TEST_F(ZeroProjection, RanksNearestFirstWithLabelsAndDistances) {
    load(withDistances({{7, 0.5f}, {3, 0.25f}, {90, 2.0f}}));
    auto candidates = classify(3);
    EXPECT_EQ(classesOf(candidates), (std::vector<int>{3, 7, 90}));
    EXPECT_EQ(candidates[0].distance, 25000);
    EXPECT_EQ(candidates[1].distance, 50000);
    EXPECT_EQ(candidates[2].distance, 200000);
    // Label bytes 0-1 from the table, 2-3 zero.
    EXPECT_EQ(candidates[0].label[0], 0x20);
    EXPECT_EQ(candidates[0].label[1], 0x21 + 3);
    EXPECT_EQ(candidates[0].label[2], 0);
    EXPECT_EQ(candidates[0].label[3], 0);
}

TEST_F(ZeroProjection, NearestPrototypeWithinClassFirstOfEqualMinimaWins) {
    DictionaryContent content = withDistances({});
    fixture::placePrototype(content, 5, 0, 3.0f);
    fixture::placePrototype(content, 5, 1, 1.0f);
    fixture::placePrototype(content, 5, 2, 2.0f);
    fixture::placePrototype(content, 5, 3, 1.0f); // as near as prototype 1: 1 stays
    fixture::placePrototype(content, 5, 6, -1.0f); // as near again, by the other side
    load(content);
    auto candidates = classify(1);
    EXPECT_EQ(candidates[0].classIndex, 5);
    EXPECT_EQ(candidates[0].prototypeIndex, 1);
    EXPECT_EQ(candidates[0].distance, 100000);
}

TEST_F(ZeroProjection, EqualDistancesFollowTheExchangeProcedure) {
    // Classes 0..3 at 2, 1, 2, 1: p = 0 takes class 1; p = 1 takes class 3 by exchanging it with
    // class 0, which moves class 0 behind class 2. A stable sort would give 1, 3, 0, 2.
    load(withDistances({{0, 2.0f}, {1, 1.0f}, {2, 2.0f}, {3, 1.0f}}));
    EXPECT_EQ(classesOf(classify(4)), (std::vector<int>{1, 3, 2, 0}));
}

TEST_F(ZeroProjection, AllEqualKeepsClassOrder) {
    load(withDistances({{40, 1.0f}, {10, 1.0f}, {20, 1.0f}}));
    EXPECT_EQ(classesOf(classify(3)), (std::vector<int>{10, 20, 40}));
}

TEST_F(ZeroProjection, CountOneAndAllClasses) {
    load(withDistances({{50, 0.5f}}));
    std::vector<GlyphCandidate> out(3);
    std::memset(out.data(), 0xAB, sizeof(GlyphCandidate) * out.size());
    GlyphImage image = glyph_.image();
    ASSERT_EQ(SingleClassify_eng(&image, out.data(), 1, 0), 1);
    EXPECT_EQ(out[0].classIndex, 50);
    EXPECT_EQ(out[1].classIndex, static_cast<int32_t>(0xABABABAB)); // nothing past the count

    auto all = classify(kClassCount);
    ASSERT_EQ(all.size(), 111u);
    EXPECT_EQ(all[0].classIndex, 50);
    for (std::size_t i = 1; i < all.size(); ++i) EXPECT_LE(all[i - 1].distance, all[i].distance) << i;
    // The far classes were placed at 1000 + c: ascending class order after class 50.
    EXPECT_EQ(all[1].classIndex, 0);
    EXPECT_EQ(all[110].classIndex, 110);
}

struct FailureCase {
    const char* name;
    int mode;
    int count;
    bool nullGlyph, nullCandidates, nullPixels;
    Glyph glyph;
};

TEST_F(ZeroProjection, FailuresLeaveCandidatesUntouched) {
    load(withDistances({}));
    const Glyph ok = fixture::ring(20, 30, 3);
    const FailureCase cases[] = {
        {"NullGlyph", 0, 5, true, false, false, ok},
        {"NullCandidates", 0, 5, false, true, false, ok},
        {"NullPixels", 0, 5, false, false, true, ok},
        {"CountZero", 0, 0, false, false, false, ok},
        {"CountNegative", 0, -3, false, false, false, ok},
        {"ModeOne", 1, 5, false, false, false, ok},
        {"ModeTwo", 2, 5, false, false, false, ok},
        {"ModeNegative", -1, 5, false, false, false, ok},
        {"NoInk", 0, 5, false, false, false, fixture::glyphFromRows({"....", "...."})},
        {"NoByteEqualToOne", 0, 5, false, false, false, fixture::glyphFromRows({"2.2", ".3.", "9.."})},
        {"ZeroNormalisedSide", 0, 5, false, false, false, fixture::filledRectangle(600, 1)},
        {"ZeroWidth", 0, 5, false, false, false, Glyph{0, 5, std::vector<std::uint8_t>(5, 1)}},
        {"NegativeHeight", 0, 5, false, false, false, Glyph{5, -1, std::vector<std::uint8_t>(5, 1)}},
    };
    for (const auto& c : cases) {
        std::vector<GlyphCandidate> out(5);
        std::memset(out.data(), 0xAB, sizeof(GlyphCandidate) * out.size());
        const auto before = out;
        GlyphImage image = c.glyph.image();
        if (c.nullPixels) image.pixels = nullptr;
        EXPECT_EQ(SingleClassify_eng(c.nullGlyph ? nullptr : &image, c.nullCandidates ? nullptr : out.data(), c.count, c.mode), 0)
            << c.name;
        EXPECT_EQ(std::memcmp(out.data(), before.data(), sizeof(GlyphCandidate) * out.size()), 0) << c.name;
    }
}

// With a real projection: a class whose prototype is the projection of a glyph's features
// recognises that glyph at distance 0.
TEST(Classify, GlyphMatchesItsOwnProjectedFeatures) {
    TempFolder folder;
    DictionaryContent content = fixture::randomDictionary(7);
    Classifier reference(content);
    const Glyph glyphs[] = {fixture::ring(30, 40, 4), fixture::filledRectangle(12, 30), fixture::ring(50, 20, 6)};
    for (int g = 0; g < 3; ++g) {
        DirectionFeatures features;
        ASSERT_TRUE(extractFeatures({glyphs[g].width, glyphs[g].height, glyphs[g].pixels.data()}, features));
        auto projected = reference.project(features);
        const int c = 20 + g;
        std::copy(projected.begin(), projected.end(),
                  content.prototypes.begin() + (static_cast<std::ptrdiff_t>(c) * kPrototypesPerClass + 4) * kProjectedCount);
    }
    ASSERT_TRUE(fixture::writeDictionary(folder.path(), content));
    ASSERT_EQ(InitDictionary(folder.path().c_str()), 0);
    for (int g = 0; g < 3; ++g) {
        GlyphCandidate best{};
        GlyphImage image = glyphs[g].image();
        ASSERT_EQ(SingleClassify_eng(&image, &best, 1, 0), 1);
        EXPECT_EQ(best.classIndex, 20 + g);
        EXPECT_EQ(best.prototypeIndex, 4);
        EXPECT_EQ(best.distance, 0);
    }
}

TEST(Classify, ProjectionSumsInDoublePrecision) {
    // Feature values are at most 64: with weights 1 and 2^-30 a float sum would lose the small
    // terms, a double sum keeps them until the final rounding to float.
    DictionaryContent content = fixture::zeroDictionary();
    for (int j = 0; j < kFeatureCount; ++j) content.projection[j] = (j == 0) ? 1.0f : 0x1p-30f;
    Classifier classifier(content);
    DirectionFeatures features{};
    features[0] = 64;
    for (int j = 1; j < kFeatureCount; ++j) features[j] = 64;
    double exact = 64.0 + 439.0 * 64.0 * 0x1p-30;
    EXPECT_EQ(classifier.project(features)[0], static_cast<float>(exact));
}

// The projection skips zero features and sums 60 components side by side: every component must
// still be the plain loop's double sum over all 440 features in ascending order, rounded once to
// float. Each component has a pair of weights +2^50 and -2^50 on features of equal value: the
// large terms cancel exactly, and the small terms added between them lose their low bits while
// those outside keep them, so any other order of the sums shows in the float result. The feature
// vectors run from empty to full, with zeros at every offset of the 8- and 64-feature words the
// list of non-zero features is built from.
TEST(Classify, ProjectionIsThePlainLoopBitForBit) {
    std::mt19937 random(17);
    DictionaryContent content = fixture::zeroDictionary();
    std::uniform_real_distribution<float> mantissa(1.0f, 2.0f);
    for (auto& w : content.projection)
        w = std::ldexp(mantissa(random), static_cast<int>(random() % 31) - 25) * (random() % 2 ? 1.0f : -1.0f);
    std::vector<int> paired;
    for (int i = 0; i < kProjectedCount; ++i) {
        const int p = static_cast<int>(random() % 200), q = p + 50 + static_cast<int>(random() % 190);
        content.projection[static_cast<std::size_t>(i) * kFeatureCount + p] = 0x1p50f;
        content.projection[static_cast<std::size_t>(i) * kFeatureCount + q] = -0x1p50f;
        paired.insert(paired.end(), {p, q});
    }
    const Classifier classifier(content);
    for (int trial = 0; trial < 60; ++trial) {
        const int percent = trial % 2 ? static_cast<int>(trial * 101 / 60) : (trial % 4 == 0 ? 0 : 100);
        DirectionFeatures features{};
        for (auto& v : features) v = static_cast<std::uint8_t>(static_cast<int>(random() % 100) < percent ? 1 + random() % 64 : 0);
        if (percent > 0)
            for (int j : paired) features[static_cast<std::size_t>(j)] = 7;
        const ProjectedFeatures got = classifier.project(features);
        for (int i = 0; i < kProjectedCount; ++i) {
            double sum = 0.0;
            for (int j = 0; j < kFeatureCount; ++j)
                sum += static_cast<double>(features[j]) * static_cast<double>(content.projection[static_cast<std::size_t>(i) * kFeatureCount + j]);
            ASSERT_EQ(std::bit_cast<std::uint32_t>(got[i]), std::bit_cast<std::uint32_t>(static_cast<float>(sum)))
                << "trial " << trial << ", component " << i;
        }
    }
}

TEST(Classify, DistanceSaturatesForBrokenDictionaries) {
    EXPECT_EQ(scaledDistance(0.0f), 0);
    EXPECT_EQ(scaledDistance(1.0f), 100000);
    EXPECT_EQ(scaledDistance(1e30f), INT32_MAX);
    EXPECT_EQ(scaledDistance(std::numeric_limits<float>::quiet_NaN()), INT32_MAX);
    EXPECT_EQ(scaledDistance(std::numeric_limits<float>::infinity()), INT32_MAX);
}

// Scoring for the first `count` places leaves classes off part-way; the first `count` places of
// the ranking must still be those of the ranking with every class summed in full: the same
// classes, distances and prototypes in the same order, ties included.
TEST(Classify, ClassesLeftOffNeverChangeTheFirstPlaces) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    // Random, and with many equal distances: classes in pairs of equal prototypes, and values on a
    // coarse grid so that different prototypes meet at equal sums; then infinities and NaN.
    DictionaryContent randomContent = fixture::randomDictionary(11);
    DictionaryContent paired = fixture::randomDictionary(12);
    for (int c = 1; c < kClassCount; c += 2)
        std::copy_n(paired.prototypes.begin() + static_cast<std::ptrdiff_t>(c - 1) * kPrototypesPerClass * kProjectedCount,
                    kPrototypesPerClass * kProjectedCount,
                    paired.prototypes.begin() + static_cast<std::ptrdiff_t>(c) * kPrototypesPerClass * kProjectedCount);
    DictionaryContent coarse = fixture::randomDictionary(13);
    for (float& v : coarse.prototypes) v = std::round(v * 2.0f) / 2.0f;
    DictionaryContent broken = fixture::randomDictionary(14);
    for (int c = 0; c < kClassCount; c += 7) {
        float* first = broken.prototypes.data() + static_cast<std::ptrdiff_t>(c) * kPrototypesPerClass * kProjectedCount;
        first[(c % 3) * kProjectedCount + c % kProjectedCount] =
            c % 2 ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::quiet_NaN();
    }
    const struct {
        const char* name;
        const DictionaryContent* content;
    } dictionaries[] = {{"random", &randomContent}, {"paired", &paired}, {"coarse", &coarse}, {"broken", &broken}};

    for (const auto& dictionary : dictionaries) {
        SCOPED_TRACE(dictionary.name);
        const DictionaryContent& content = *dictionary.content;
        const Classifier classifier(content);
        std::int64_t leftOff = 0;
        for (int v = 0; v < 120; ++v) {
            // Anywhere, on a prototype, next to one, or halfway between two classes' prototypes.
            ProjectedFeatures projected;
            const int c = v % kClassCount, other = (v * 37 + 5) % kClassCount, t = v % kPrototypesPerClass;
            for (int k = 0; k < kProjectedCount; ++k) {
                const float own = content.prototype(c, t, k), far = content.prototype(other, 7 - t, k);
                switch (v % 4) {
                case 0: projected[static_cast<std::size_t>(k)] = unit(random); break;
                case 1: projected[static_cast<std::size_t>(k)] = own; break;
                case 2: projected[static_cast<std::size_t>(k)] = own + 0.05f * unit(random); break;
                default: projected[static_cast<std::size_t>(k)] = (own + far) / 2; break;
                }
            }
            ClassRanking full;
            classifier.scoreClasses(projected, full);
            for (int count : {1, 2, 3, 5, 9, 30, 108, 109, 110, 111}) {
                ClassRanking expected = full, scores;
                classifier.scoreClasses(projected, scores, count);
                for (const ClassScore& s : scores) leftOff += s.distance == INT32_MAX && full[static_cast<std::size_t>(s.classIndex)].distance != INT32_MAX;
                rankClasses(expected, count);
                rankClasses(scores, count);
                for (int i = 0; i < count; ++i) {
                    const ClassScore &want = expected[static_cast<std::size_t>(i)], &got = scores[static_cast<std::size_t>(i)];
                    ASSERT_TRUE(want.classIndex == got.classIndex && want.distance == got.distance &&
                                want.prototypeIndex == got.prototypeIndex)
                        << "vector " << v << ", count " << count << ", place " << i << ": class " << got.classIndex << " at "
                        << got.distance << " (prototype " << got.prototypeIndex << "), expected class " << want.classIndex
                        << " at " << want.distance << " (prototype " << want.prototypeIndex << ")";
                }
            }
        }
        EXPECT_GT(leftOff, 0) << "no class was left off: the comparison proves nothing";
    }
}

} // namespace
