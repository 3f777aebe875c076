#include "AnchorTemplates.h"
#include "FieldReader.h"
#include "GlyphSort.h"

#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <string>
#include <vector>

using namespace permitscan;

namespace {

// A stand-in classifier: every glyph gets `label` with the given distances, except that glyphs
// wider than 40 pixels (a whole region read as ink) get no confidence.
struct FakeClassifier {
    static inline std::uint8_t label = 'o';
    static inline std::int32_t first = 100000, second = 300000;
    static inline bool fail = false;
    static inline int calls = 0;
    static std::int32_t CARDSCAN_CALL classify(const GlyphImage* glyph, GlyphCandidate* out, std::int32_t count, std::int32_t mode) {
        ++calls;
        if (fail || glyph == nullptr || count != 2 || mode != 0) return 0;
        out[0] = GlyphCandidate{{0x20, label, 0, 0}, first, 1, 0};
        out[1] = GlyphCandidate{{0x20, 'x', 0, 0}, glyph->width > 40 ? 5000 : second, 2, 0};
        return 1;
    }
    static void reset() {
        label = 'o';
        first = 100000;
        second = 300000;
        fail = false;
        calls = 0;
    }
};

// A stand-in classifier whose answer follows from the image alone: the label from its ink count,
// the nearest distance (and so the confidence) from its width. It counts its calls.
struct InkClassifier {
    static inline int calls = 0;
    static std::int32_t CARDSCAN_CALL classify(const GlyphImage* glyph, GlyphCandidate* out, std::int32_t, std::int32_t) {
        ++calls;
        int ink = 0;
        for (int i = 0; i < glyph->width * glyph->height; ++i) ink += glyph->pixels[i];
        out[0] = GlyphCandidate{{0x20, static_cast<std::uint8_t>('a' + ink % 26), 0, 0}, 100000 + 1000 * glyph->width, 1, 0};
        out[1] = GlyphCandidate{{0x20, 'x', 0, 0}, 300000, 2, 0};
        return 1;
    }
    static float confidence(int width) { return candidateConfidence(100000 + 1000 * width, 300000); }
};

// A stand-in QR decoder that succeeds on its n-th call, writing "QR" and reporting
// `reportedLength` bytes; a failing call leaves "xxxx" behind in the buffer.
struct FakeDecoder {
    static inline int succeedOnCall = 1;
    static inline int calls = 0;
    static inline std::int32_t reportedLength = 2;
    static inline char* lastText = nullptr;
    static inline std::int32_t* lastLength = nullptr;
    static std::int32_t CARDSCAN_CALL decode(std::uint8_t*, std::int32_t, std::int32_t, char* text, std::int32_t* length) {
        lastText = text;
        lastLength = length;
        if (++calls < succeedOnCall) {
            std::memcpy(text, "xxxx", 4);
            *length = 4;
            return 1;
        }
        std::memcpy(text, "QR", 2);
        *length = reportedLength;
        return 0;
    }
};

class Reading : public testing::Test {
protected:
    void SetUp() override {
        FakeClassifier::reset();
        FakeDecoder::calls = 0;
        FakeDecoder::succeedOnCall = 1;
        FakeDecoder::reportedLength = 2;
    }
};

// A grey text region with dark character blocks of the given widths, 20 rows high.
std::vector<std::uint8_t> textRegion(int width, int height, const std::vector<int>& widths, int top = 10, int rows = 20) {
    std::vector<std::uint8_t> region(static_cast<std::size_t>(width) * height, 230);
    int x = 5;
    for (int w : widths) {
        for (int y = top; y < top + rows; ++y)
            for (int c = x; c < x + w; ++c) region[static_cast<std::size_t>(y) * width + c] = 20;
        x += w + 4;
    }
    return region;
}

TEST(Confidence, SecondDistanceAboveTenThousand) {
    EXPECT_FLOAT_EQ(candidateConfidence(100000, 300000), 2.0f / 3.0f);
    EXPECT_EQ(candidateConfidence(5000, 10000), 0.0f);
    EXPECT_FLOAT_EQ(candidateConfidence(0, 10001), 1.0f);
}

TEST(ChoosePass, FirstPassAboveBothStrictBounds) {
    auto pass = [](std::string_view text, std::vector<float> confidences) {
        PassText p;
        for (std::size_t i = 0; i < text.size(); ++i) p.append(text[i], confidences[i]);
        return p;
    };
    struct Case {
        const char* name;
        std::vector<PassText> passes;
        int chosen;
    };
    const Case cases[] = {
        {"MeanAboveButGreatestExactly045", {pass("ab", {0.17f, 0.45f}), pass("cd", {0.5f, 0.5f})}, 1},
        {"MeanOfFloatsJustAbove03", {pass("ab", {0.1f, 0.5f}), pass("cd", {0.5f, 0.5f})}, 0}, // (0.1f + 0.5f) / 2 > 0.3
        {"MeanBelow03", {pass("ab", {0.1f, 0.49f}), pass("cd", {0.5f, 0.5f})}, 1},
        {"EarlierWinsOverBetter", {pass("ab", {0.31f, 0.46f}), pass("cd", {0.9f, 0.9f})}, 0},
        {"EmptyTextSkipped", {pass("", {}), pass("cd", {0.5f, 0.5f})}, 1},
        {"AllConfidencesZero", {pass("ab", {0, 0}), pass("cd", {0, 0})}, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(choosePass(c.passes), c.chosen) << c.name;
}

TEST(QrLadder, OrderAndClamping) {
    EXPECT_EQ(qrLadder(100), (std::array<int, 16>{100, 105, 95, 110, 90, 115, 85, 120, 80, 125, 75, 130, 70, 135, 65, 140}));
    EXPECT_EQ(qrLadder(2)[2], 0);
    EXPECT_EQ(qrLadder(250)[15], 255);
}

TEST_F(Reading, TextFieldFromTheFirstQualifyingPass) {
    FieldReader reader(FakeClassifier::classify, FakeDecoder::decode);
    const auto region = textRegion(120, 40, {10, 12, 10});
    PassText text;
    ASSERT_TRUE(reader.readTextField({3, 3, 1, 1}, region.data(), 120, 40, text));
    EXPECT_EQ(text.view(), "ooo");
}

TEST_F(Reading, BoxRules) {
    FieldReader reader(FakeClassifier::classify, FakeDecoder::decode);
    struct Case {
        const char* name;
        std::vector<int> widths;
        int rows;
        LineParams params;
        const char* text;
    };
    const Case cases[] = {
        {"TooFewInkPixelsSkipped", {10, 2, 10}, 19, {2, 3, 1, 1}, "oo"}, // 2 x 19 = 38 ink pixels < 40
        {"NarrowerThanMinimumSkipped", {10, 2, 10}, 25, {3, 3, 1, 1}, "oo"},
        {"NarrowerThanTwoSkipped", {10, 1, 10}, 25, {1, 3, 1, 1}, "oo"},
        {"WiderThan40IsUnknown", {10, 41, 10}, 20, {3, 3, 1, 1}, "o?o"}, // two touching characters
        {"LowerThan5Skipped", {30}, 4, {3, 3, 1, 1}, ""},
    };
    for (const auto& c : cases) {
        const auto region = textRegion(200, 40, c.widths, 10, c.rows);
        PassText text;
        reader.readTextField(c.params, region.data(), 200, 40, text);
        EXPECT_EQ(text.view(), c.text) << c.name;
    }
}

// Blocks 4 and 6 pixels wide (80 and 120 ink pixels: 'c' and 'q') on a region whose Otsu threshold
// is 230: the passes at 230 and above see the whole region as one box, the seven below cut the
// five blocks. Three distinct box images, where 8 + 7 x 5 boxes are classified.
TEST_F(Reading, EachDistinctBoxImageOfAFieldIsClassifiedOnce) {
    InkClassifier::calls = 0;
    FieldReader reader(InkClassifier::classify, FakeDecoder::decode);
    std::vector<PassText> seen;
    reader.observePasses([&](std::span<const PassText> passes, int) { seen.assign(passes.begin(), passes.end()); });
    const auto region = textRegion(120, 40, {4, 6, 4, 6, 4});
    PassText text;
    ASSERT_TRUE(reader.readTextField({3, 3, 1, 1}, region.data(), 120, 40, text));
    EXPECT_EQ(text.view(), "cqcqc");
    EXPECT_EQ(InkClassifier::calls, 3);
    // Every box has its own image's answer, in every pass, whether asked or found.
    ASSERT_EQ(seen.size(), kTextPasses);
    int blockPasses = 0;
    for (const PassText& pass : seen) {
        if (pass.view() == "?") continue;
        ASSERT_EQ(pass.view(), "cqcqc");
        ++blockPasses;
        for (std::size_t i = 0; i < pass.length; ++i)
            EXPECT_EQ(pass.confidences[i], InkClassifier::confidence(i % 2 == 0 ? 4 : 6)) << i;
    }
    EXPECT_EQ(blockPasses, 7);

    // The next field asks again.
    ASSERT_TRUE(reader.readTextField({3, 3, 1, 1}, region.data(), 120, 40, text));
    EXPECT_EQ(InkClassifier::calls, 6);
}

// Two boxes of the same size, one with a hole: the kept answers are told apart by their bits.
TEST_F(Reading, BoxesOfOneSizeWithOtherInkAreClassifiedApart) {
    InkClassifier::calls = 0;
    FieldReader reader(InkClassifier::classify, FakeDecoder::decode);
    auto region = textRegion(120, 40, {4, 4});
    region[20 * 120 + 14] = 230; // inside the second block (columns 13..16): 79 ink pixels, 'b'
    PassText text;
    ASSERT_TRUE(reader.readTextField({3, 3, 1, 1}, region.data(), 120, 40, text));
    EXPECT_EQ(text.view(), "cb");
    EXPECT_EQ(InkClassifier::calls, 3);
}

TEST_F(Reading, ClassifierFailureGivesUnknownWithZeroConfidence) {
    FieldReader reader(FakeClassifier::classify, FakeDecoder::decode);
    FakeClassifier::fail = true;
    const auto region = textRegion(120, 40, {10, 12});
    PassText text;
    EXPECT_FALSE(reader.readTextField({3, 3, 1, 1}, region.data(), 120, 40, text)); // no confidence: no pass qualifies
    EXPECT_EQ(text.view(), "");
}

TEST_F(Reading, AtMost255Characters) {
    FieldReader reader(FakeClassifier::classify, FakeDecoder::decode);
    const int count = 300, width = 5 + count * 6 + 5;
    const auto region = textRegion(width, 40, std::vector<int>(count, 2), 5, 25); // 2 x 25 = 50 ink pixels each
    PassText text;
    ASSERT_TRUE(reader.readTextField({2, 3, 1, 1}, region.data(), width, 40, text));
    EXPECT_EQ(text.length, 255u);
    EXPECT_EQ(text.text[255], '\0');
}

TEST_F(Reading, QrFieldStopsAtTheFirstDecode) {
    FieldReader reader(FakeClassifier::classify, FakeDecoder::decode);
    FakeDecoder::succeedOnCall = 3;
    std::vector<std::uint8_t> region(40 * 40, 200);
    PermitField field{};
    ASSERT_TRUE(reader.readQrField(region.data(), 40, 40, field));
    EXPECT_EQ(FakeDecoder::calls, 3);
    EXPECT_EQ(field.textLength, 2);
    EXPECT_EQ(std::string(field.text, 2), "QR");

    FakeDecoder::calls = 0;
    FakeDecoder::succeedOnCall = 100;
    EXPECT_FALSE(reader.readQrField(region.data(), 40, 40, field));
    EXPECT_EQ(FakeDecoder::calls, 16);
    EXPECT_EQ(field.textLength, 0); // nothing of the failed attempts stays behind
    EXPECT_EQ(field.text[0], '\0');
}

// The decoder writes into the field itself, and a decoder that reports more bytes than it wrote
// (or more than the field holds) brings zeros, never stale bytes, into the text.
TEST_F(Reading, QrFieldIsDecodedIntoTheFieldsOwnZeroedBuffer) {
    FieldReader reader(FakeClassifier::classify, FakeDecoder::decode);
    std::vector<std::uint8_t> region(40 * 40, 200);
    const struct {
        std::int32_t reported, stored;
    } cases[] = {{2, 2}, {40, 40}, {260, 260}, {1000, 260}, {-5, 0}};
    for (const auto& c : cases) {
        FakeDecoder::calls = 0;
        FakeDecoder::succeedOnCall = 2; // the first attempt fails and leaves "xxxx"
        FakeDecoder::reportedLength = c.reported;
        PermitField field{};
        ASSERT_TRUE(reader.readQrField(region.data(), 40, 40, field));
        EXPECT_EQ(FakeDecoder::lastText, field.text);
        EXPECT_EQ(FakeDecoder::lastLength, &field.textLength);
        EXPECT_EQ(field.textLength, c.stored) << c.reported;
        EXPECT_EQ(std::string(field.text, 2), "QR");
        for (std::size_t i = 2; i < sizeof field.text; ++i) ASSERT_EQ(field.text[i], '\0') << "byte " << i << ", reported " << c.reported;
    }
}

// A nominal-sized grey card (bottom-up rows) with character blocks in every text field of the
// Taiwan layout.
struct Card {
    int width = 1012, height = 638;
    std::vector<std::uint8_t> bits = std::vector<std::uint8_t>(1012 * 638, 230);
    void block(int x, int y, int w, int h) {
        for (int r = y; r < y + h; ++r)
            for (int c = x; c < x + w; ++c) bits[static_cast<std::size_t>(height - 1 - r) * width + c] = 20;
    }
    GreyView view() const { return {width, height, static_cast<std::size_t>(width), bits.data()}; }
};

TEST_F(Reading, TaiwanLayoutAfterReadingRules) {
    Card front, back;
    for (int i = 0; i < 3; ++i) front.block(345 + 20 * i, 525, 12, 30);             // field 0
    for (int i = 0; i < 3; ++i) back.block(630 + 20 * i, 90, 12, 30);               // field 1
    for (int line = 0; line < 3; ++line)                                            // field 2: three lines
        for (int i = 0; i < 3; ++i) back.block(45 + 20 * i, 425 + 50 * line, 12, 30);
    FieldReader reader(FakeClassifier::classify, FakeDecoder::decode);
    PermitResult result{};
    const auto& anchors = anchorTemplates();
    result.anchor1X = anchors[0].expectedX;
    result.anchor1Y = anchors[0].expectedY;
    result.anchor2X = anchors[1].expectedX;
    result.anchor2Y = anchors[1].expectedY;
    ASSERT_EQ(reader.readFields(1, 0, result, front.view(), back.view()), PERMITSCAN_OK);
    ASSERT_EQ(result.fieldCount, 3);
    EXPECT_EQ(result.failedField, -1);
    // Upper case, then O to 0 on the two one-line fields; the three lines keep their O.
    EXPECT_STREQ(result.fields[0].text, "000");
    EXPECT_STREQ(result.fields[1].text, "000");
    EXPECT_STREQ(result.fields[2].text, "OOOOOOOOO");
    EXPECT_EQ(result.fields[2].textLength, 9);
    EXPECT_EQ(result.fields[1].fieldSource, 1);
    EXPECT_EQ(result.fields[2].fieldIndex, 1);
    std::free(result.fields);
}

TEST_F(Reading, LayoutFailures) {
    Card front, back;
    FieldReader reader(FakeClassifier::classify, FakeDecoder::decode);
    {
        PermitResult result{};
        result.failedField = 99;
        EXPECT_EQ(reader.readFields(2, 0, result, front.view(), back.view()), PERMITSCAN_NO_LAYOUT);
        EXPECT_EQ(result.failedField, 99); // nothing written
    }
    for (int index : {1, 3}) {
        PermitResult result{};
        EXPECT_EQ(reader.readFields(4, index, result, front.view(), back.view()), PERMITSCAN_NO_LAYOUT);
        EXPECT_EQ(result.failedField, -1);
        EXPECT_EQ(result.fields, nullptr);
    }
    {
        // Field 2 ends at column 985 (32 + 954); with the image-2 anchor 26 columns further right
        // it would reach column 1011, the last one: the strict bound rejects it.
        PermitResult result{};
        const auto& anchors = anchorTemplates();
        result.anchor1X = anchors[0].expectedX;
        result.anchor1Y = anchors[0].expectedY;
        result.anchor2X = anchors[1].expectedX + 26;
        result.anchor2Y = anchors[1].expectedY;
        for (int i = 0; i < 3; ++i) front.block(345 + 20 * i, 525, 12, 30);
        for (int i = 0; i < 3; ++i) back.block(656 + 20 * i, 90, 12, 30);
        EXPECT_EQ(reader.readFields(1, 0, result, front.view(), back.view()), PERMITSCAN_OUTSIDE_IMAGE);
        EXPECT_EQ(result.failedField, 2);
        EXPECT_STREQ(result.fields[0].text, "000"); // earlier fields are complete
        EXPECT_EQ(result.fields[2].textLength, 0);
        std::free(result.fields);
    }
    {
        PermitResult result{}; // nothing printed: field 0 has no text
        const auto& anchors = anchorTemplates();
        result.anchor1X = anchors[0].expectedX;
        result.anchor1Y = anchors[0].expectedY;
        result.anchor2X = anchors[1].expectedX;
        result.anchor2Y = anchors[1].expectedY;
        EXPECT_EQ(reader.readFields(1, 0, result, Card{}.view(), Card{}.view()), PERMITSCAN_FIELD_UNREADABLE);
        EXPECT_EQ(result.failedField, 0);
        std::free(result.fields);
    }
}

} // namespace
