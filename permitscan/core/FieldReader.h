#pragma once
// Reading the fields of a permit once its anchors are known: the two card layouts, text fields
// read over the threshold ladder with the classifier, QR fields decoded over their own ladder.

#include "ClassifiedBoxes.h"
#include "GlyphSort.h"
#include "GreyImage.h"
#include "PermitScan.h"
#include "TextSegmentation.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

struct GlyphImage;
struct GlyphCandidate;

namespace permitscan {

using ClassifyFunction = decltype(&SingleClassify_eng);
using QrDecodeFunction = std::int32_t(CARDSCAN_CALL*)(std::uint8_t*, std::int32_t, std::int32_t, char*, std::int32_t*);

inline constexpr std::size_t kMaxRegionPixels = 262144;
inline constexpr std::size_t kMaxBoxPixels = 131072;
inline constexpr std::size_t kMaxPassCharacters = 255;
inline constexpr std::size_t kTextPasses = 15;

// The text of one pass and one confidence per character, in fixed storage: the passes run for
// every field of every call and allocate nothing.
struct PassText {
    char text[kMaxPassCharacters + 1] = {};
    float confidences[kMaxPassCharacters] = {};
    std::size_t length = 0;

    std::string_view view() const { return {text, length}; }
    void clear() { length = 0, text[0] = '\0'; }
    // False when the pass already holds 255 characters (the character is then dropped).
    bool append(char character, float confidence);
};

// The first pass, in ladder order, with text, a mean confidence above 0.3 and a greatest
// confidence above 0.45; -1 when none qualifies.
int choosePass(std::span<const PassText> passes);

// (d2 - d1) / d2 when d2 > 10000, else 0.
float candidateConfidence(std::int32_t firstDistance, std::int32_t secondDistance);

// t, t+5, t-5, t+10, ... t-35, t+40, each clamped to 0..255.
std::array<int, 16> qrLadder(int t);

struct FieldLayout {
    int fieldSource;
    int fieldIndex;
    int image;      // 1 or 2
    int x, y, width, height;
    bool qr;
    int lineCount;
    bool zeroForO;  // after reading: O becomes 0
};

struct CardLayout {
    int firstAnchor;   // template matched in image 1
    int secondAnchor;  // template whose expected place positions the fields of image 2
    std::vector<FieldLayout> fields;
};

// Layout 0: the Taiwan permit (three text fields); layout 2: the Hong Kong and Macau permit (two
// text fields and two QR codes).
const CardLayout* layoutFor(int anchorIndex);

class FieldReader {
public:
    FieldReader(ClassifyFunction classify, QrDecodeFunction decode);

    // Reads a grey text region over the 15 thresholds into `text` (at most 255 characters,
    // zero-terminated); false, with `text` empty, when no pass qualifies. The classifier is asked
    // once about each distinct box image of the region; a box seen before in an earlier pass, or
    // earlier in the same pass, takes the answer given then.
    bool readTextField(const LineParams& params, const std::uint8_t* region, int width, int height, PassText& text);

    // Decodes a grey QR region over the 16 thresholds straight into the field's own text and
    // length, cleared before each attempt; false, with both cleared, when no decode succeeds.
    bool readQrField(const std::uint8_t* region, int width, int height, PermitField& field);

    // Fills result for the layout chosen by the anchor of image 1; returns the call's code.
    int readFields(int anchorSide, int anchorIndex, PermitResult& result, const GreyView& image1, const GreyView& image2);

    // Shown every text field's 15 passes, in ladder order, and the pass chosen (-1 when none
    // qualified): what a tool needs to tell that two builds read alike pass by pass.
    using PassObserver = std::function<void(std::span<const PassText> passes, int chosen)>;
    void observePasses(PassObserver observer) { observer_ = std::move(observer); }

private:
    void classifyBoxes(const std::vector<CharBox>& boxes, const PassImage& image, int threshold, const LineParams& params, PassText& pass);

    ClassifyFunction classify_;
    QrDecodeFunction decode_;
    Segmenter segmenter_;
    std::vector<CharBox> boxes_;
    std::vector<std::uint8_t> region_;
    std::vector<std::uint8_t> glyph_;
    std::vector<std::uint8_t> binary_;
    std::array<PassText, kTextPasses> passes_;
    PassText chosen_;
    ClassifiedBoxes classified_;
    PassObserver observer_;
};

} // namespace permitscan
