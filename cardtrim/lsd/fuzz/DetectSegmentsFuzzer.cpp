// Arbitrary small images through detectSegments: pixel bytes as grey values 0..255, or eight bytes
// a pixel as any double at all, with the crop library's parameters or a few others. Nothing fails
// but the work budget; the seed corpus (corpus/) holds periodic stripes.
#include "LineSegmentDetector.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const int width = 1 + data[0] % 96;
    const int height = 1 + data[1] % 96;
    const bool rawDoubles = (data[2] & 1) != 0;
    cardtrim::lsd::Parameters parameters;
    static const double scales[] = {0.8, 0.8, 1.0, 0.5};
    parameters.scale = scales[(data[2] >> 1) & 3];
    parameters.densityThreshold = (data[2] & 8) ? 0.0 : 0.7;
    data += 3;
    size -= 3;

    std::vector<double> image(static_cast<std::size_t>(width) * height, 0.0);
    if (size > 0) {
        if (rawDoubles && size >= 8) {
            const std::size_t available = size / 8;
            for (std::size_t i = 0; i < image.size(); ++i)
                std::memcpy(&image[i], data + (i % available) * 8, 8);
        } else {
            for (std::size_t i = 0; i < image.size(); ++i)
                image[i] = data[i % size];
        }
    }

    std::vector<cardtrim::lsd::LineSegment> segments;
    cardtrim::lsd::Workspace workspace;
    if (!cardtrim::lsd::detectSegments(image.data(), width, height, parameters, segments, workspace)) {
        // The only failure these images may give: a periodic pattern passing the work budget.
        if (!workspace.lastPassedTheBudget() || !segments.empty()) std::abort();
        return 0;
    }
    for (const auto& s : segments) {
        if (!(s.logNfa > 0.0) || !(s.width > 0.0)) std::abort();
        if (!std::isfinite(s.x1) || !std::isfinite(s.y1) || !std::isfinite(s.x2) || !std::isfinite(s.y2))
            std::abort();
    }
    return 0;
}
