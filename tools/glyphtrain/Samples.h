#pragma once
// Training and test glyphs: characters rendered with FreeType and distorted the way character
// boxes come out of a 300 dpi scan (stroke weight, slight rotation, blur, sensor noise and
// binarisation at different thresholds) or out of real print seen by a camera or a scanner at
// low resolution, then turned into the classifier's features.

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
    double emboldenPixels = 0; // ink spread (negative: erosion) at the render size
    double blurSigma = 0;      // optics, in pixels of the glyph as captured
    double noiseSigma = 0;
    int threshold = 128; // office scan: coverage above it is ink

    // Print and capture (when `captured` is set): the glyph printed leaning and with broken
    // strokes, seen by a camera or scanner at `captureEm` pixels to the em (smaller than the
    // render: a low resolution), through uneven light, noise and JPEG compression, enlarged back
    // to `readingEm` and binarised at a step of the reader's threshold ladder around the
    // field's Otsu threshold.
    bool captured = false;
    double shear = 0; // columns per row
    int strokeCuts = 0;
    double captureEm = 0;
    double readingEm = 0;
    double paper = 255, ink = 0; // grey levels
    double lightRange = 0, lightAngle = 0;
    int jpegQuality = 0; // 0: not compressed
    int thresholdStep = 0;
    double thresholdJitter =
        0; // where the field's Otsu threshold falls between paper and ink (share of the contrast)
};

// A random distortion at the given size, within the ranges of a 300 dpi office scanner.
Distortion drawDistortion(int pixelSize, Random& random);

// A random print-and-capture distortion at the given render size: half of them captured at 8
// to 14 pixels of cap height and enlarged to about 30, the others at the render size.
Distortion drawCaptureDistortion(int pixelSize, Random& random);

struct BinaryGlyph {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> ink; // 1 = ink
};

// Nothing when the face lacks the character or the result has no ink. The glyph is drawn the
// captured way when distortion.captured is set.
std::optional<BinaryGlyph> renderGlyph(const toolsupport::FontFace& face, char32_t c,
                                       const Distortion& distortion, Random& random);

struct Sample {
    int classIndex = 0;
    int fontIndex = 0;
    char32_t character = 0;
    int glyphHeight = 0; // rows of the rendered glyph's ink
    bool captured = false;
    glyphsort::DirectionFeatures features{};
};

// Which renders to make: the sizes (em sizes in pixels) and the variants per size and font.
struct SamplePlan {
    std::uint64_t seed = 1;
    std::vector<int> pixelSizes;
    int variantsPerSize = 4;         // office scans
    int capturedVariantsPerSize = 0; // print and capture
    std::vector<int> classes;        // empty: all
    int zeroPrior = 1;               // captured OCR-B zeros drawn this many times as often (training only)
};

// Training uses the even em sizes from 20 to 84 pixels (glyphs about 14 to 60 pixels high) with
// both kinds of distortion, the held-out set the odd ones with office scans, and the captured
// held-out set the odd ones printed and captured.
SamplePlan trainingPlan();
SamplePlan heldOutPlan();
SamplePlan capturedHeldOutPlan();

// Renders every (class, sample character, font, size, variant) of the plan in a fixed order and
// hands each glyph with its features to `sink`. False (with *error) when a font cannot be opened.
using SampleSink = std::function<void(const Sample&, const BinaryGlyph&)>;
bool forEachSample(const SamplePlan& plan, const SampleSink& sink, std::string* error);

} // namespace glyphtrain
