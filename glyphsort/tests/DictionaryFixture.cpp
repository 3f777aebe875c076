/*
 * Builds dictionaries and glyphs in memory and writes a dictionary out in its file encoding. The
 * zero dictionary is the base: the random one keeps its labels and overwrites prototypes and
 * projection, and single prototypes can then be placed by hand. Nothing is shared between calls,
 * so equal arguments give equal content.
 */
#include "DictionaryFixture.h"

#include "platform/FileSystem.h"

#include <cstring>
#include <random>

namespace glyphsort::fixture {

DictionaryContent zeroDictionary() {
    DictionaryContent content;
    for (int c = 0; c < kClassCount; ++c) content.labels[c] = asciiLabel(static_cast<char>(0x21 + c));
    return content;
}

void placePrototype(DictionaryContent& content, int c, int t, float length) {
    // Prototypes lie in one flat array by class, prototype, then component: with 8 prototypes of
    // 60 values, class 5, prototype 3 starts at (5 * 8 + 3) * 60 = 2580.
    float* prototype = content.prototypes.data() + (static_cast<std::size_t>(c) * kPrototypesPerClass + t) * kProjectedCount;
    std::fill(prototype, prototype + kProjectedCount, 0.0f);
    prototype[0] = length;
}

DictionaryContent randomDictionary(unsigned seed) {
    DictionaryContent content = zeroDictionary();
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    // Prototypes draw from the generator before the projection; swapping the loops would change
    // every value a seed gives.
    for (auto& v : content.prototypes) v = value(random);
    for (auto& v : content.projection) v = value(random) * 0.05f;
    return content;
}

bool writeDictionary(const std::string& folder, const DictionaryContent& content) {
    auto bytes = encodeDictionary(content);
    return platform::writeWholeFile(dictionaryPath(folder), bytes.data(), bytes.size());
}

Glyph glyphFromRows(std::initializer_list<const char*> rows) {
    Glyph glyph;
    glyph.height = static_cast<int>(rows.size());
    for (const char* row : rows) {
        // The last row sets the width, so all rows must have the same length.
        glyph.width = static_cast<int>(std::strlen(row));
        for (const char* p = row; *p != '\0'; ++p) {
            glyph.pixels.push_back(*p == '#' ? 1 : *p == '.' ? 0 : static_cast<std::uint8_t>(*p - '0'));
        }
    }
    return glyph;
}

Glyph filledRectangle(int width, int height) {
    return Glyph{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height, 1)};
}

Glyph ring(int width, int height, int stroke) {
    Glyph glyph{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height, 0)};
    const double a = width / 2.0, b = height / 2.0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double dx = (x + 0.5 - a), dy = (y + 0.5 - b);
            const double outer = dx * dx / (a * a) + dy * dy / (b * b);
            const double ia = a - stroke, ib = b - stroke;
            // A stroke reaching the centre leaves no hole: 2.0 then counts as outside the inner
            // ellipse and the shape is solid. For ring(30, 40, 4) the half-axes are 15 and 20
            // outside, 11 and 16 inside.
            const double inner = ia > 0 && ib > 0 ? dx * dx / (ia * ia) + dy * dy / (ib * ib) : 2.0;
            if (outer <= 1.0 && inner >= 1.0) glyph.pixels[static_cast<std::size_t>(y) * width + x] = 1;
        }
    }
    return glyph;
}

} // namespace glyphsort::fixture
