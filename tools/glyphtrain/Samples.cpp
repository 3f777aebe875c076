#include "Samples.h"

#include "GreyPlane.h"
#include "LabelSet.h"
#include "ScanModel.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace glyphtrain {

const std::vector<FontChoice>& trainingFonts() {
    static const std::vector<FontChoice> fonts = {
        {"OCR-B", "/usr/share/fonts/opentype/ocr-b/OCRB.otf", 0, false, 4},
        {"DejaVu Sans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, false, 1},
        {"DejaVu Sans Mono", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", 0, false, 1},
        {"Liberation Sans", "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", 0, false, 1},
        {"Liberation Mono", "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf", 0, false, 1},
        {"Noto Sans CJK SC", "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 2, true, 1},
        {"Noto Sans CJK SC Bold", "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc", 2, true, 1},
    };
    return fonts;
}

Distortion drawDistortion(int pixelSize, Random& random) {
    Distortion d;
    d.pixelSize = pixelSize;
    d.rotationDegrees = random.uniform(-2.0, 2.0);
    // Strokes up to a fifth thinner or a third bolder, as toner and scanner gain vary.
    d.emboldenPixels = random.uniform(-0.015, 0.03) * pixelSize;
    d.blurSigma = random.uniform(0.0, 0.9);
    d.noiseSigma = random.uniform(0.0, 18.0);
    static constexpr int kThresholds[] = {90, 128, 166};
    d.threshold = kThresholds[random.integer(0, 2)];
    return d;
}

Distortion drawCaptureDistortion(int pixelSize, Random& random) {
    Distortion d;
    d.captured = true;
    d.pixelSize = pixelSize;
    d.rotationDegrees = random.uniform(-1.0, 1.0);
    d.shear = random.uniform(-0.05, 0.05);
    // From print worn thin to ink spread by soft paper and toner.
    d.emboldenPixels = random.uniform(-0.02, 0.06) * pixelSize;
    d.strokeCuts = random.uniform(0, 1) < 0.12 ? random.integer(1, 2) : 0;
    // Cap heights are about 0.7 em: captured at 8 to 14 pixels, read at about 30.
    if (random.uniform(0, 1) < 0.5) {
        d.captureEm = random.uniform(11.5, 20.0);
        d.readingEm = random.uniform(36.0, 50.0);
    } else {
        d.captureEm = d.readingEm = pixelSize;
    }
    static constexpr double kBlurs[] = {0.25, 0.5, 0.75, 1.0};
    // One draw per statement, so that every compiler draws them in this order (the operands of *
    // and the arguments of a call are evaluated in an unspecified order).
    const double blurStep = kBlurs[random.integer(0, 3)];
    d.blurSigma = blurStep * random.uniform(0.8, 1.2);
    d.paper = random.uniform(160, 250);
    d.ink = random.uniform(0, std::min(90.0, d.paper - 110));
    // Over one glyph the light changes little; the reader's threshold is the whole field's.
    if (random.uniform(0, 1) < 0.5) {
        d.lightRange = random.uniform(-25, 25);
        d.lightAngle = random.uniform(0, 2 * M_PI);
    }
    d.noiseSigma = random.uniform(0.0, 8.0);
    d.jpegQuality = random.uniform(0, 1) < 0.5 ? random.integer(30, 90) : 0;
    // Most reads settle on the Otsu threshold itself; the ladder's nearest steps follow.
    static constexpr int kSteps[] = {0, 0, 0, 0, 0, 0, 16, -16};
    d.thresholdStep = kSteps[random.integer(0, 7)];
    d.thresholdJitter = random.uniform(-0.08, 0.08);
    return d;
}

namespace {

constexpr int kMargin = 3;

// The captured path: coverage to grey print, print to capture, capture to the reader's glyph.
std::optional<BinaryGlyph> captureGlyph(const toolsupport::GlyphBitmap& bitmap, const Distortion& d,
                                        Random& random) {
    const double scale = std::min(1.0, d.captureEm / d.pixelSize);
    // Room for the blur and the shear, and at least two captured pixels of paper all round.
    const int margin = kMargin + static_cast<int>(std::ceil(2 / scale));
    GreyPlane print(bitmap.width + 2 * margin, bitmap.height + 2 * margin, static_cast<float>(d.paper));
    const double contrast = (d.paper - d.ink) / 255.0;
    for (int y = 0; y < bitmap.height; ++y)
        for (int x = 0; x < bitmap.width; ++x)
            print.at(x + margin, y + margin) = static_cast<float>(
                d.paper -
                contrast *
                    bitmap.coverage[static_cast<std::size_t>(y) * static_cast<std::size_t>(bitmap.width) +
                                    static_cast<std::size_t>(x)]);
    if (d.shear != 0) print = sheared(print, d.shear, static_cast<float>(d.paper));
    cutStrokes(print, d.strokeCuts, random.uniform(0.04, 0.08) * d.pixelSize, static_cast<float>(d.paper),
               random);

    GreyPlane seen = scale < 1
                         ? resample(print, std::max(1, static_cast<int>(std::lround(print.width * scale))),
                                    std::max(1, static_cast<int>(std::lround(print.height * scale))))
                         : print;
    gaussianBlur(seen, d.blurSigma);
    addLightRamp(seen, d.lightRange, d.lightAngle);
    addNoise(seen, d.noiseSigma, random);
    if (d.jpegQuality > 0) {
        const int offsetY = random.integer(0, 7);
        const int offsetX = random.integer(0, 7);
        jpegRoundTrip(seen, d.jpegQuality, offsetX, offsetY);
    }
    if (d.readingEm > d.captureEm) {
        const double enlarge = d.readingEm / d.captureEm;
        seen = resample(seen, static_cast<int>(std::lround(seen.width * enlarge)),
                        static_cast<int>(std::lround(seen.height * enlarge)));
    }

    std::vector<std::uint8_t> levels(seen.values.size());
    for (std::size_t i = 0; i < levels.size(); ++i)
        levels[i] = static_cast<std::uint8_t>(std::clamp(std::lround(seen.values[i]), 0L, 255L));
    // The reader's Otsu threshold is the whole field's, which splits the paper and the ink as
    // the capture left them (blurred strokes stay lighter than the ink) about halfway.
    std::vector<std::uint8_t> sorted = levels;
    std::sort(sorted.begin(), sorted.end());
    const double paper = sorted[sorted.size() / 2], ink = sorted[sorted.size() / 50];
    const int threshold =
        std::clamp(static_cast<int>(std::lround((paper + ink) / 2 + d.thresholdJitter * (paper - ink))) +
                       d.thresholdStep,
                   0, 255);
    BinaryGlyph glyph{seen.width, seen.height, std::vector<std::uint8_t>(levels.size(), 0)};
    bool anyInk = false;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        glyph.ink[i] = levels[i] <= threshold ? 1 : 0;
        anyInk = anyInk || glyph.ink[i] != 0;
    }
    if (!anyInk) return std::nullopt;
    return glyph;
}

} // namespace

std::optional<BinaryGlyph> renderGlyph(const toolsupport::FontFace& face, char32_t c,
                                       const Distortion& distortion, Random& random) {
    auto bitmap =
        face.render(c, {distortion.pixelSize, distortion.rotationDegrees, distortion.emboldenPixels});
    if (!bitmap || bitmap->width == 0 || bitmap->height == 0) return std::nullopt;
    if (distortion.captured) return captureGlyph(*bitmap, distortion, random);
    const int width = bitmap->width + 2 * kMargin, height = bitmap->height + 2 * kMargin;
    GreyPlane plane(width, height);
    for (int y = 0; y < bitmap->height; ++y)
        for (int x = 0; x < bitmap->width; ++x)
            plane.at(x + kMargin, y + kMargin) =
                bitmap->coverage[static_cast<std::size_t>(y) * static_cast<std::size_t>(bitmap->width) +
                                 static_cast<std::size_t>(x)];
    gaussianBlur(plane, distortion.blurSigma);
    const std::vector<float>& grey = plane.values;
    BinaryGlyph glyph{width, height, std::vector<std::uint8_t>(grey.size(), 0)};
    bool anyInk = false;
    for (std::size_t i = 0; i < grey.size(); ++i) {
        const double value = grey[i] + distortion.noiseSigma * random.normal();
        glyph.ink[i] = value > distortion.threshold ? 1 : 0;
        anyInk = anyInk || glyph.ink[i] != 0;
    }
    if (!anyInk) return std::nullopt;
    return glyph;
}

namespace {

int inkHeight(const BinaryGlyph& glyph) {
    int top = -1, bottom = -1;
    for (int y = 0; y < glyph.height; ++y)
        for (int x = 0; x < glyph.width; ++x)
            if (glyph.ink[static_cast<std::size_t>(y) * static_cast<std::size_t>(glyph.width) +
                          static_cast<std::size_t>(x)]) {
                if (top < 0) top = y;
                bottom = y;
            }
    return top < 0 ? 0 : bottom - top + 1;
}

std::vector<int> sizes(int first, int last) {
    std::vector<int> out;
    for (int s = first; s <= last; s += 2)
        out.push_back(s);
    return out;
}

// Captured variants per size and variant step. In OCR-B the capital O is the digit zero a little
// wider, a difference that blur and ink spread at low resolution take away. The documents print
// far more zeros (numbers and dates) than capital O (names), so where the two cannot be told
// apart the dictionary should lean to the zero: captured OCR-B zeros are drawn three times as
// often as the face's other characters in training. Six times (as once) leant so far that a
// sharp O of a 300 dpi scan read as zero too: a name read wrong that no check digit catches.
constexpr int kZeroPrior = 3;
int capturedWeight(const FontChoice& font, char32_t character, int zeroPrior) {
    return font.name == "OCR-B" && character == U'0' ? zeroPrior * font.weight : font.weight;
}

} // namespace

SamplePlan trainingPlan() {
    return {20261215, sizes(20, 84), 3, 4, {}, kZeroPrior};
}

SamplePlan heldOutPlan() {
    return {77003, sizes(21, 83), 2, 0, {}, 1};
}

SamplePlan capturedHeldOutPlan() {
    return {91117, sizes(21, 83), 0, 2, {}, 1};
}


bool forEachSample(const SamplePlan& plan, const SampleSink& sink, std::string* error) {
    std::vector<std::optional<toolsupport::FontFace>> faces;
    for (const auto& font : trainingFonts()) {
        faces.push_back(toolsupport::FontFace::open(font.file, font.index, error));
        if (!faces.back()) return false;
    }
    const auto& classes = labelSet();
    std::vector<int> classList = plan.classes;
    if (classList.empty())
        for (int c = 0; c < static_cast<int>(classes.size()); ++c)
            classList.push_back(c);

    Random random(plan.seed);
    for (int c : classList) {
        for (char32_t character : classes[static_cast<std::size_t>(c)].samples) {
            for (std::size_t f = 0; f < faces.size(); ++f) {
                const auto& font = trainingFonts()[f];
                if (font.cjk != classes[static_cast<std::size_t>(c)].cjk ||
                    !faces[f]->hasCharacter(character))
                    continue;
                for (int size : plan.pixelSizes) {
                    const int office = plan.variantsPerSize * font.weight;
                    for (int v = 0;
                         v < office + plan.capturedVariantsPerSize * capturedWeight(font, character, plan.zeroPrior); ++v) {
                        const bool captured = v >= office;
                        const Distortion distortion =
                            captured ? drawCaptureDistortion(size, random) : drawDistortion(size, random);
                        auto glyph = renderGlyph(*faces[f], character, distortion, random);
                        if (!glyph) continue;
                        Sample sample{c, static_cast<int>(f), character, inkHeight(*glyph), captured, {}};
                        if (!glyphsort::extractFeatures({glyph->width, glyph->height, glyph->ink.data()},
                                                        sample.features))
                            continue;
                        sink(sample, *glyph);
                    }
                }
            }
        }
    }
    return true;
}

} // namespace glyphtrain
