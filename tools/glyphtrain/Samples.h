#pragma once
// Training and test glyphs: characters rendered with FreeType and distorted the way character
// boxes come out of a 300 dpi scan (stroke weight, slight rotation, blur, sensor noise and
// binarisation at different thresholds), then turned into the classifier's features.

#include "FontFace.h"
#include "GlyphFeatures.h"
#include "Random.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace glyphtrain {

using toolsupport::Random;

struct FontChoice {
    std::string name;
    std::string file;
    int index = 0;
    bool cjk = false;
    int weight = 1; // variants drawn per size, relative to the others
};

// OCR-B (the face the permits print their numbers in, weighted double), DejaVu Sans and Sans
// Mono, Liberation Sans and Mono; Noto Sans CJK SC regular and bold for the GBK classes.
const std::vector<FontChoice>& trainingFonts();

struct Distortion {
    int pixelSize = 40;
    double rotationDegrees = 0;
    double emboldenPixels = 0;
    double blurSigma = 0;
    double noiseSigma = 0;
    int threshold = 128; // coverage above it is ink
};

// A random distortion at the given size, within the ranges of a 300 dpi office scanner.
Distortion drawDistortion(int pixelSize, Random& random);

struct BinaryGlyph {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> ink; // 1 = ink
};

// Nothing when the face lacks the character or the result has no ink.
std::optional<BinaryGlyph> renderGlyph(const toolsupport::FontFace& face, char32_t c, const Distortion& distortion,
                                       Random& random);

struct Sample {
    int classIndex = 0;
    int fontIndex = 0;
    char32_t character = 0;
    int glyphHeight = 0; // rows of the rendered glyph's ink
    glyphsort::DirectionFeatures features{};
};

// Which renders to make: the sizes (em sizes in pixels) and the variants per size and font.
struct SamplePlan {
    std::uint64_t seed = 1;
    std::vector<int> pixelSizes;
    int variantsPerSize = 4;
    std::vector<int> classes; // empty: all
};

// Training uses the even em sizes from 20 to 84 pixels (glyphs about 14 to 60 pixels high), the
// held-out set the odd ones.
SamplePlan trainingPlan();
SamplePlan heldOutPlan();

// Renders every (class, sample character, font, size, variant) of the plan in a fixed order and
// hands each glyph with its features to `sink`. False (with *error) when a font cannot be opened.
using SampleSink = std::function<void(const Sample&, const BinaryGlyph&)>;
bool forEachSample(const SamplePlan& plan, const SampleSink& sink, std::string* error);

} // namespace glyphtrain
