/*
 * Turns card images whose anchors are already located into field texts. readFields picks a layout,
 * shifts each field rectangle by how far its image's anchor lies from the expected place, cuts the
 * region and hands it to the text or the QR reader. A text region is segmented and classified at
 * every ladder threshold before one pass is chosen, while a QR region stops at the first threshold
 * that decodes. The reader's buffers are reused from field to field, so one reader serves one call
 * at a time.
 */
#include "FieldReader.h"

#include "AnchorTemplates.h"
#include "GlyphSort.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace permitscan {

namespace {

// Coordinates hold for a card in nominal position; readFields shifts them. A rectangle's area must
// not exceed kMaxRegionPixels, because the region is cut into a buffer of that size without a
// check: the largest here is 954 x 179 = 170,766 pixels. The first number of a row equals the
// anchor index of the image the row is read from.
const CardLayout kTaiwanPermit{0, 1,
                               {{0, 0, 1, 333, 513, 266, 58, false, 1, true},
                                {1, 0, 2, 620, 70, 326, 90, false, 1, true},
                                {1, 1, 2, 32, 408, 954, 179, false, 3, false}}};

// The line count of 0 in the QR rows is never used, since those rows go to readQrField.
const CardLayout kHongKongMacauPermit{2, 3,
                                      {{2, 0, 1, 714, 68, 283, 61, false, 1, true},
                                       {2, 1, 1, 66, 548, 918, 61, false, 1, true},
                                       {3, 0, 2, 806, 50, 170, 170, true, 0, false},
                                       {3, 1, 2, 800, 300, 185, 185, true, 0, false}}};

// Upper-casing comes first, so a small o also ends as a zero: with zeroForO "co12" becomes "C012".
void afterReading(char* text, std::size_t length, bool zeroForO) {
    for (std::size_t i = 0; i < length; ++i) {
        char& c = text[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (zeroForO && c == 'O') c = '0';
    }
}

} // namespace

// Second-side anchors (1 and 3) have no layout of their own: they only place the fields of image
// 2.
const CardLayout* layoutFor(int anchorIndex) {
    if (anchorIndex == 0) return &kTaiwanPermit;
    if (anchorIndex == 2) return &kHongKongMacauPermit;
    return nullptr;
}

// Measures how clearly the best candidate beats the runner-up: distances 6000 and 20000 give 0.7,
// 18000 and 20000 only 0.1. The lower bound also keeps a zero divisor out.
float candidateConfidence(std::int32_t firstDistance, std::int32_t secondDistance) {
    if (secondDistance <= 10000) return 0;
    return static_cast<float>(secondDistance - firstDistance) / static_cast<float>(secondDistance);
}

// The text array has one element more than the limit, so the terminator still fits after the 255th
// character.
bool PassText::append(char character, float confidence) {
    if (length >= kMaxPassCharacters) return false;
    confidences[length] = confidence;
    text[length++] = character;
    text[length] = '\0';
    return true;
}

int choosePass(std::span<const PassText> passes) {
    for (std::size_t p = 0; p < passes.size(); ++p) {
        const PassText& pass = passes[p];
        if (pass.length == 0) continue;
        float sum = 0, greatest = pass.confidences[0];
        for (std::size_t i = 0; i < pass.length; ++i) {
            sum += pass.confidences[i];
            greatest = std::max(greatest, pass.confidences[i]);
        }
        // The bounds are the decimal values: 0.3f itself lies just above 0.3.
        const float mean = sum / static_cast<float>(pass.length);
        if (static_cast<double>(mean) > 0.3 && static_cast<double>(greatest) > 0.45) return static_cast<int>(p);
    }
    return -1;
}

// Clamping can repeat a threshold: for t = 20 the steps -20, -25, -30 and -35 all give 0.
std::array<int, 16> qrLadder(int t) {
    static constexpr int kSteps[16] = {0, 5, -5, 10, -10, 15, -15, 20, -20, 25, -25, 30, -30, 35, -35, 40};
    std::array<int, 16> ladder{};
    for (int i = 0; i < 16; ++i) ladder[static_cast<std::size_t>(i)] = std::clamp(t + kSteps[i], 0, 255);
    return ladder;
}

FieldReader::FieldReader(ClassifyFunction classify, QrDecodeFunction decode)
    : classify_(classify), decode_(decode), region_(kMaxRegionPixels), glyph_(kMaxBoxPixels), binary_(kMaxRegionPixels) {
    boxes_.reserve(kBoxPoolSize);
}

void FieldReader::classifyBoxes(const std::vector<CharBox>& boxes, const PassImage& image, int threshold, const LineParams& params,
                                PassText& pass) {
    pass.clear();
    for (const CharBox& box : boxes) {
        // A box dropped here leaves no character, unlike an unrecognised one, which adds a '?'
        // with confidence 0 and so lowers the pass's mean.
        if (box.boxHeight < params.minCharHeight || box.boxWidth < params.minCharWidth || box.boxHeight < 5 ||
            box.boxWidth < 2 || box.inkCount < 40)
            continue;
        char character = '?';
        float confidence = 0;
        if (static_cast<std::size_t>(box.boxHeight) * static_cast<std::size_t>(box.boxWidth) <= kMaxBoxPixels) {
            boxImage(box, image, threshold, glyph_.data());
            const GlyphImage glyph{box.boxWidth, box.boxHeight, glyph_.data()};
            Classification answer;
            if (const Classification* kept = classified_.find(glyph)) {
                answer = *kept;
            } else {
                // The answer is kept whatever its status, so an image the classifier could not
                // name is not asked about again. keep() files it under the image of the last
                // find(), so no other find() may come between the two.
                answer.status = classify_(&glyph, answer.candidates, 2, 0);
                classified_.keep(answer);
            }
            if (answer.status == 1) {
                confidence = candidateConfidence(answer.candidates[0].distance, answer.candidates[1].distance);
                character = static_cast<char>(answer.candidates[0].label[1]);
            }
        }
        // Must follow the classification, whose label would otherwise replace the '?'. The
        // confidence stays and still counts when the pass is chosen.
        if (box.boxWidth > 40 || box.boxHeight > 50) character = '?';
        pass.append(character, confidence);
    }
}

bool FieldReader::readTextField(const LineParams& params, const std::uint8_t* region, int width, int height, PassText& text) {
    text.clear();
    const int t = otsuThreshold(region, width, height);
    if (t < 0) return false;
    // Emptied once per field, not per pass: the passes share their answers, and each field starts
    // with the whole storage free.
    classified_.clear();
    const std::array<int, kTextPasses> ladder = thresholdLadder(t);
    for (std::size_t p = 0; p < kTextPasses; ++p) {
        PassImage image;
        // Needed even when segmentation fails or finds no boxes; otherwise an earlier field's text
        // would still stand here and could be chosen.
        passes_[p].clear();
        if (segmenter_.segmentPass(region, width, height, ladder[p], params.lineCount, boxes_, image) && !boxes_.empty())
            classifyBoxes(boxes_, image, ladder[p], params, passes_[p]);
    }
    const int chosen = choosePass(passes_);
    // The observer sees the raw passes, before any '?' is replaced and before readFields changes
    // letters.
    if (observer_) observer_(passes_, chosen);
    if (chosen < 0) return false;
    text = passes_[static_cast<std::size_t>(chosen)];
    if (params.keepUnknown == 0) std::replace(text.text, text.text + text.length, '?', ' ');
    return text.length > 0;
}

bool FieldReader::readQrField(const std::uint8_t* region, int width, int height, PermitField& field) {
    const int t = otsuThreshold(region, width, height);
    if (t < 0) return false;
    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    for (int threshold : qrLadder(t)) {
        // Each attempt starts again from the grey region, which stays unchanged. At threshold 128
        // a pixel of 127 turns black and one of 128 white.
        for (std::size_t i = 0; i < n; ++i) binary_[i] = region[i] < threshold ? 0 : 255;
        // Whatever a failed attempt wrote is gone before the next one.
        std::memset(field.text, 0, sizeof field.text);
        field.textLength = 0;
        if (decode_(binary_.data(), height, width, field.text, &field.textLength) == 0) {
            // The decoder promises at most 260 bytes; a replacement that says more is cut there.
            field.textLength = std::clamp<std::int32_t>(field.textLength, 0, static_cast<std::int32_t>(sizeof field.text));
            return true;
        }
    }
    std::memset(field.text, 0, sizeof field.text);
    field.textLength = 0;
    return false;
}

// Expects the anchor positions in result to be set already. The first field that fails ends the
// call: the fields before it keep their texts, and those after it stay zeroed.
int FieldReader::readFields(int anchorSide, int anchorIndex, PermitResult& result, const GreyView& image1, const GreyView& image2) {
    if (anchorSide != 1 && anchorSide != 4) return PERMITSCAN_NO_LAYOUT;
    result.failedField = -1;
    const CardLayout* layout = layoutFor(anchorIndex);
    if (layout == nullptr) return PERMITSCAN_NO_LAYOUT;
    auto* fields = static_cast<PermitField*>(std::calloc(layout->fields.size(), sizeof(PermitField)));
    if (fields == nullptr) return PERMITSCAN_NO_MEMORY;
    // Stored before any field is read, so that result holds the block on the failure returns below
    // as well.
    result.fields = fields;
    result.fieldCount = static_cast<std::int32_t>(layout->fields.size());

    const auto& anchors = anchorTemplates();
    const AnchorTemplate& first = anchors[static_cast<std::size_t>(layout->firstAnchor)];
    const AnchorTemplate& second = anchors[static_cast<std::size_t>(layout->secondAnchor)];
    for (std::size_t f = 0; f < layout->fields.size(); ++f) {
        const FieldLayout& spec = layout->fields[f];
        PermitField& field = fields[f];
        field.fieldSource = spec.fieldSource;
        field.fieldIndex = spec.fieldIndex;
        const bool onFirst = spec.image == 1;
        // An anchor found 12 pixels right of its expected place moves a field at x = 714 to 726.
        // Only position is corrected, not scale or rotation.
        const Rect rect{spec.x + (onFirst ? result.anchor1X - first.expectedX : result.anchor2X - second.expectedX),
                        spec.y + (onFirst ? result.anchor1Y - first.expectedY : result.anchor2Y - second.expectedY), spec.width,
                        spec.height};
        if (!extractRegion(onFirst ? image1 : image2, rect, region_.data())) {
            result.failedField = static_cast<std::int32_t>(f);
            return PERMITSCAN_OUTSIDE_IMAGE;
        }
        bool read;
        if (spec.qr) {
            read = readQrField(region_.data(), rect.width, rect.height, field);
        } else {
            read = readTextField({3, 3, spec.lineCount, 1}, region_.data(), rect.width, rect.height, chosen_);
            if (read) {
                afterReading(chosen_.text, chosen_.length, spec.zeroForO);
                // The extra byte copies the terminator, which textLength does not count.
                std::memcpy(field.text, chosen_.text, chosen_.length + 1);
                field.textLength = static_cast<std::int32_t>(chosen_.length);
            }
        }
        if (!read) {
            result.failedField = static_cast<std::int32_t>(f);
            return PERMITSCAN_FIELD_UNREADABLE;
        }
    }
    return PERMITSCAN_OK;
}

} // namespace permitscan
