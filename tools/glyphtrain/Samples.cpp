#include "Samples.h"

#include "LabelSet.h"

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

namespace {

constexpr int kMargin = 3;

// Separable Gaussian blur of a float image in place.
void blur(std::vector<float>& image, int width, int height, double sigma) {
    if (sigma < 0.05) return;
    const int radius = static_cast<int>(std::ceil(3 * sigma));
    std::vector<float> kernel(static_cast<std::size_t>(2 * radius + 1));
    float total = 0;
    for (int i = -radius; i <= radius; ++i) {
        kernel[static_cast<std::size_t>(i + radius)] = static_cast<float>(std::exp(-i * i / (2 * sigma * sigma)));
        total += kernel[static_cast<std::size_t>(i + radius)];
    }
    for (auto& k : kernel) k /= total;
    std::vector<float> temp(image.size());
    auto at = [&](int x, int y) { return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x); };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float sum = 0;
            for (int i = -radius; i <= radius; ++i) sum += kernel[static_cast<std::size_t>(i + radius)] * image[at(std::clamp(x + i, 0, width - 1), y)];
            temp[at(x, y)] = sum;
        }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float sum = 0;
            for (int i = -radius; i <= radius; ++i) sum += kernel[static_cast<std::size_t>(i + radius)] * temp[at(x, std::clamp(y + i, 0, height - 1))];
            image[at(x, y)] = sum;
        }
}

} // namespace

std::optional<BinaryGlyph> renderGlyph(const toolsupport::FontFace& face, char32_t c, const Distortion& distortion,
                                       Random& random) {
    auto bitmap = face.render(c, {distortion.pixelSize, distortion.rotationDegrees, distortion.emboldenPixels});
    if (!bitmap || bitmap->width == 0 || bitmap->height == 0) return std::nullopt;
    const int width = bitmap->width + 2 * kMargin, height = bitmap->height + 2 * kMargin;
    std::vector<float> grey(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0.0f);
    for (int y = 0; y < bitmap->height; ++y)
        for (int x = 0; x < bitmap->width; ++x)
            grey[static_cast<std::size_t>(y + kMargin) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x + kMargin)] =
                bitmap->coverage[static_cast<std::size_t>(y) * static_cast<std::size_t>(bitmap->width) + static_cast<std::size_t>(x)];
    blur(grey, width, height, distortion.blurSigma);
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
            if (glyph.ink[static_cast<std::size_t>(y) * static_cast<std::size_t>(glyph.width) + static_cast<std::size_t>(x)]) {
                if (top < 0) top = y;
                bottom = y;
            }
    return top < 0 ? 0 : bottom - top + 1;
}

std::vector<int> sizes(int first, int last) {
    std::vector<int> out;
    for (int s = first; s <= last; s += 2) out.push_back(s);
    return out;
}

} // namespace

SamplePlan trainingPlan() { return {20261215, sizes(20, 84), 5, {}}; }

SamplePlan heldOutPlan() { return {77003, sizes(21, 83), 2, {}}; }

bool forEachSample(const SamplePlan& plan, const SampleSink& sink, std::string* error) {
    std::vector<std::optional<toolsupport::FontFace>> faces;
    for (const auto& font : trainingFonts()) {
        faces.push_back(toolsupport::FontFace::open(font.file, font.index, error));
        if (!faces.back()) return false;
    }
    const auto& classes = labelSet();
    std::vector<int> classList = plan.classes;
    if (classList.empty())
        for (int c = 0; c < static_cast<int>(classes.size()); ++c) classList.push_back(c);

    Random random(plan.seed);
    for (int c : classList) {
        for (char32_t character : classes[static_cast<std::size_t>(c)].samples) {
            for (std::size_t f = 0; f < faces.size(); ++f) {
                const auto& font = trainingFonts()[f];
                if (font.cjk != classes[static_cast<std::size_t>(c)].cjk || !faces[f]->hasCharacter(character)) continue;
                for (int size : plan.pixelSizes) {
                    for (int v = 0; v < plan.variantsPerSize * font.weight; ++v) {
                        auto glyph = renderGlyph(*faces[f], character, drawDistortion(size, random), random);
                        if (!glyph) continue;
                        Sample sample{c, static_cast<int>(f), character, inkHeight(*glyph), {}};
                        if (!glyphsort::extractFeatures({glyph->width, glyph->height, glyph->ink.data()}, sample.features)) continue;
                        sink(sample, *glyph);
                    }
                }
            }
        }
    }
    return true;
}

} // namespace glyphtrain
