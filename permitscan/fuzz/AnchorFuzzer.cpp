// Arbitrary small windows and templates through both searches, and arbitrary small images and
// template tables through locateAnchor: results stay within their windows and images, and
// nothing is read or written outside the buffers.

#include "AnchorLocator.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace permitscan;

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

// Exactly `count` bytes: the input's remaining bytes repeated, or a ramp when there are none.
std::vector<std::uint8_t> pixels(FuzzedDataProvider& input, std::size_t count) {
    std::vector<std::uint8_t> out = input.ConsumeBytes<std::uint8_t>(count);
    const std::size_t given = out.size();
    out.resize(count);
    for (std::size_t i = given; i < count; ++i) out[i] = given ? out[i % given] : static_cast<std::uint8_t>(i * 29);
    return out;
}

void fuzzMatch(FuzzedDataProvider& input) {
    const int th = input.ConsumeIntegralInRange(1, 24), tw = input.ConsumeIntegralInRange(1, 24);
    const int height = input.ConsumeIntegralInRange(1, 64), width = input.ConsumeIntegralInRange(1, 64);
    const auto templatePixels = pixels(input, static_cast<std::size_t>(th * tw));
    const auto window = pixels(input, static_cast<std::size_t>(height * width));
    const MatchResult m = matchTemplate(window.data(), height, width, templatePixels.data(), th, tw);
    const MatchResult all = matchExhaustively(window.data(), height, width, templatePixels.data(), th, tw);
    if (height < th || width < tw) {
        require(m.status == 1 && m.best == -1);
        require(all.status == 1 && all.best == -1);
        return;
    }
    // Both searches score blocks with the same integers, and the exhaustive one scores them all.
    require(all.status == 0 && all.best >= m.best);
    if (all.best >= 0) {
        require(all.bestRow >= 1 && all.bestRow <= height - th && all.bestColumn >= 1 && all.bestColumn <= width - tw);
        require(all.centreRow == all.bestRow + th / 2 && all.centreColumn == all.bestColumn + tw / 2);
    }
    // Stopping positions proven below a score changes nothing where the best reaches it.
    for (const int accept : {1, 50, kAcceptScore, 100}) {
        const MatchResult reaching = matchExhaustivelyReaching(window.data(), height, width, templatePixels.data(), th, tw, accept);
        require(reaching.status == 0);
        if (all.best >= accept)
            require(reaching.best == all.best && reaching.bestRow == all.bestRow && reaching.bestColumn == all.bestColumn);
        else
            require(reaching.best < accept);
    }
    require(m.status == 0);
    // No upper bound: with the rounded integer roots a tiny template can score a little above 100
    // (the template 96 136 against itself: 100 x 800 / (28 x 28) = 102).
    require(m.best >= -1);
    if (m.best >= 0) {
        require(m.bestRow >= 1 && m.bestRow <= height - th && m.bestColumn >= 1 && m.bestColumn <= width - tw);
        require(m.centreRow == m.bestRow + th / 2 && m.centreColumn == m.bestColumn + tw / 2);
    }
}

void fuzzLocate(FuzzedDataProvider& input) {
    const int width = input.ConsumeIntegralInRange(1, 160), height = input.ConsumeIntegralInRange(1, 160);
    std::array<AnchorTemplate, 4> templates{};
    std::vector<std::uint8_t> store[4];
    for (int t = 0; t < 4; ++t) {
        AnchorTemplate& a = templates[static_cast<std::size_t>(t)];
        a.expectedX = input.ConsumeIntegralInRange(-20, 180);
        a.expectedY = input.ConsumeIntegralInRange(-20, 180);
        a.width = input.ConsumeIntegralInRange(1, 24);
        a.height = input.ConsumeIntegralInRange(1, 24);
        a.sideCode = t % 2 ? 4 : 1;
        store[t] = pixels(input, static_cast<std::size_t>(a.width * a.height));
        a.pixels = store[t].data();
    }
    const std::size_t stride = (static_cast<std::size_t>(width) + 3) / 4 * 4;
    const auto bits = pixels(input, stride * static_cast<std::size_t>(height));
    const GreyView view{width, height, stride, bits.data()};
    const AnchorResult r = locateAnchor(view, templates);
    require(r.status == 0 || r.status == 4 || r.status == 7);
    if (r.status != 0) return;
    require(r.anchorIndex >= 0 && r.anchorIndex < 4);
    const AnchorTemplate& a = templates[static_cast<std::size_t>(r.anchorIndex)];
    require(r.anchorSide == a.sideCode && r.score >= kAcceptScore);
    // The anchor lies inside the image, one pixel in from the window's top-left corner at least.
    const Rect window = searchWindow(a, width, height);
    require(r.x >= window.x + 1 && r.y >= window.y + 1);
    require(r.x + a.width <= window.x + window.width && r.y + a.height <= window.y + window.height);
    require(r.x + a.width < width && r.y + a.height < height);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    if (input.ConsumeBool()) fuzzMatch(input);
    else fuzzLocate(input);
    return 0;
}
