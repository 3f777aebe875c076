// Time of one detection on card scans of 724 x 438 to 2600 x 1600 pixels, with a workspace kept
// between calls (as the lsd tool) and with a fresh one each call (as the crop library).
// The larger scans are the 300 dpi reference scan resampled (bilinear) to the size.
#include "LineSegmentDetector.h"
#include "LsdVectors.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>

using namespace cardtrim::lsd;

namespace {

// Scales by bilinear interpolation with the corner pixels of both images aligned. Both target
// sides must be at least 2, because the steps divide by width - 1 and height - 1.
vectors::GreyImage resampled(const vectors::GreyImage& in, int width, int height) {
    vectors::GreyImage out;
    out.width = width;
    out.height = height;
    out.values.resize(static_cast<std::size_t>(width) * height);
    // Going from 5 to 9 columns gives a step of 4 / 8 = 0.5, so output column 3 reads at 1.5,
    // halfway between input columns 1 and 2.
    const double sx = static_cast<double>(in.width - 1) / (width - 1);
    const double sy = static_cast<double>(in.height - 1) / (height - 1);
    for (int y = 0; y < height; ++y) {
        const double fy = y * sy;
        // The last output row lands on the last input row, where y0 + 1 would be past the end; the
        // clamp repeats that row instead. Columns are handled the same way below.
        const int y0 = static_cast<int>(fy), y1 = std::min(y0 + 1, in.height - 1);
        const double ty = fy - y0;
        for (int x = 0; x < width; ++x) {
            const double fx = x * sx;
            const int x0 = static_cast<int>(fx), x1 = std::min(x0 + 1, in.width - 1);
            const double tx = fx - x0;
            auto at = [&](int xx, int yy) { return in.values[static_cast<std::size_t>(yy) * in.width + xx]; };
            const double v = (at(x0, y0) * (1 - tx) + at(x1, y0) * tx) * (1 - ty) +
                             (at(x0, y1) * (1 - tx) + at(x1, y1) * tx) * ty;
            // Rounding to whole grey values keeps the resampled image in the form of a scan rather
            // than giving the detector fractional values.
            out.values[static_cast<std::size_t>(y) * width + x] = std::floor(v + 0.5);
        }
    }
    return out;
}

// Loads or builds each width once. The returned pointers stay valid while other widths are added,
// since std::map never moves its elements. Null means the folder or either of the two scans could
// not be read.
const vectors::GreyImage* scan(int width) {
    static std::map<int, vectors::GreyImage> scans;
    if (scans.count(width)) return &scans[width];
    const std::string folder = vectors::vectorsFolder();
    if (folder.empty()) return nullptr;
    auto hk = vectors::readGzippedPgm(folder + "/scan-hk-front-200dpi.pgm.gz");
    auto id = vectors::readGzippedPgm(folder + "/scan-id-back-300dpi.pgm.gz");
    if (!hk || !id) return nullptr;
    if (width == hk->width) return &(scans[width] = *hk);
    if (width == id->width) return &(scans[width] = *id);
    // Multiplying before dividing keeps the integer ratio exact: 1300 * 8 / 13 = 800 and 2600 * 8
    // / 13 = 1600.
    return &(scans[width] = resampled(*id, width, width * 8 / 13));
}

void BM_Detect(benchmark::State& state, bool keepWorkspace) {
    const vectors::GreyImage* image = scan(static_cast<int>(state.range(0)));
    if (image == nullptr) {
        state.SkipWithError(
            "the lsd-vectors folder is missing: set CARDSCAN_SOURCE_DIR to the repository root");
        return;
    }
    // Declared outside the timed loop so that its buffers survive from one iteration to the next;
    // the other mode does not touch it.
    Workspace workspace;
    std::vector<LineSegment> kept;
    std::size_t found = 0;
    for (auto _ : state) {
        bool ok;
        if (keepWorkspace) {
            ok = detectSegments(image->values.data(), image->width, image->height, Parameters{}, kept,
                                workspace);
            found = kept.size();
        } else {
            // Nothing outlives the call, as in the crop library.
            std::vector<LineSegment> segments;
            ok = detectSegments(image->values.data(), image->width, image->height, Parameters{}, segments);
            found = segments.size();
        }
        benchmark::DoNotOptimize(ok);
    }
    // The count comes from the last iteration, so the two modes can be compared for equal results
    // as well as for time.
    state.counters["segments"] = static_cast<double>(found);
    state.SetLabel(std::to_string(image->width) + "x" + std::to_string(image->height));
}

void BM_DetectKeptWorkspace(benchmark::State& state) {
    BM_Detect(state, true);
}
void BM_DetectFreshWorkspace(benchmark::State& state) {
    BM_Detect(state, false);
}

BENCHMARK(BM_DetectKeptWorkspace)->Arg(724)->Arg(1087)->Arg(1300)->Arg(2600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectFreshWorkspace)->Arg(1087)->Arg(1300)->Arg(2600)->Unit(benchmark::kMillisecond);

} // namespace
