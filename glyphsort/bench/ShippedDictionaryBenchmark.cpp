// One SingleClassify_eng call as the permit reader makes it: the shipped dictionary, two
// candidates, on the OCR-B characters of the machine-readable lines drawn as a 300 dpi scan gives
// them. Unlike a random dictionary, where every class is about equally far, most classes here are
// far from the glyph, which is what the classifier's early stops rely on.
#include "GlyphSort.h"

#include "Samples.h"
#include "platform/ModulePath.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using glyphtrain::BinaryGlyph;

const std::vector<BinaryGlyph>& permitGlyphs() {
    static const std::vector<BinaryGlyph> glyphs = [] {
        const auto& font = glyphtrain::trainingFonts().front();
        std::string error;
        auto face = toolsupport::FontFace::open(font.file, font.index, &error);
        if (!face) std::abort();
        glyphtrain::Random random(42);
        std::vector<BinaryGlyph> drawn;
        // Every character of the lines, at the permits' 41 pixels to the em, three variants each.
        for (int variant = 0; variant < 3; ++variant)
            for (char32_t c : std::u32string(U"0123456789<ABCDEFGHIJKLMNOPQRSTUVWXYZ"))
                if (auto glyph = glyphtrain::renderGlyph(*face, c, glyphtrain::drawDistortion(41, random), random))
                    drawn.push_back(std::move(*glyph));
        return drawn;
    }();
    return glyphs;
}

void BM_SingleClassifyShipped(benchmark::State& state) {
    // The build copies the shipped dictionary beside its programs. Loaded at every start: the
    // random-dictionary benchmark may have run in between.
    if (InitDictionary(platform::programFolder().c_str()) != 0) std::abort();
    const auto& glyphs = permitGlyphs();
    std::vector<GlyphImage> images;
    for (const auto& g : glyphs) images.push_back({g.width, g.height, g.ink.data()});
    GlyphCandidate candidates[2];
    std::size_t next = 0;
    for (auto _ : state) {
        int ok = SingleClassify_eng(&images[next], candidates, 2, 0);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(candidates);
        if (++next == images.size()) next = 0;
    }
    state.counters["glyphs"] = static_cast<double>(images.size());
}

BENCHMARK(BM_SingleClassifyShipped)->Unit(benchmark::kMicrosecond);

} // namespace
