// One CardTrim call on a 300 dpi scan (1087 x 657 pixels), and the line segment detector alone on
// the same scan's byte 0, so that the share of the call spent outside the detector can be read off.
#include "CardTrim.h"
#include "LineSegmentDetector.h"
#include "ScanFixture.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

const cardtrim::fixture::Scan& scan300() {
    static const cardtrim::fixture::Scan scan = [] {
        auto cards = cardtrim::fixture::referenceCards();
        const auto card = cards.empty() ? cardtrim::fixture::drawnCard() : cards.front();
        return cardtrim::fixture::drawScan(card, cardtrim::fixture::randomPlacement(300, 42));
    }();
    return scan;
}

void BM_CardTrim300(benchmark::State& state) {
    const auto& scan = scan300();
    std::vector<std::uint8_t> buffer(scan.bytes.size());
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(buffer.data(), scan.bytes.data(), buffer.size());
        int32_t w = scan.width, h = scan.height;
        state.ResumeTiming();
        int32_t result = CardTrim(buffer.data(), &w, &h, 24, 0, 0, 0, 300);
        if (result != 1) state.SkipWithError("CardTrim failed");
        benchmark::DoNotOptimize(result);
    }
    state.SetLabel(std::to_string(scan.width) + "x" + std::to_string(scan.height));
}

void BM_DetectorAlone300(benchmark::State& state) {
    const auto& scan = scan300();
    std::vector<double> input(static_cast<std::size_t>(scan.width) * scan.height);
    for (int y = 0; y < scan.height; ++y)
        for (int x = 0; x < scan.width; ++x)
            input[static_cast<std::size_t>(y) * scan.width + x] = scan.bytes[static_cast<std::size_t>(y) * scan.stride + 3 * static_cast<std::size_t>(x)];
    std::vector<cardtrim::lsd::LineSegment> segments;
    for (auto _ : state) {
        bool ok = cardtrim::lsd::detectSegments(input.data(), scan.width, scan.height, cardtrim::lsd::Parameters{}, segments);
        benchmark::DoNotOptimize(ok);
    }
}

BENCHMARK(BM_CardTrim300)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_DetectorAlone300)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

} // namespace
