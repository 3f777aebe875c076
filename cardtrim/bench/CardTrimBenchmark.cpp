// One CardTrim call on a 300 dpi scan (1087 x 657 pixels), and the line segment detector alone on
// the same scan's byte 0, so that the share of the call spent outside the detector can be read off:
// (CardTrim - detector) / CardTrim.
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

// The detector as CardTrim runs it: byte 0 of the scan read in place, working storage and segment
// list for the call only. (A segment list kept between calls would keep the allocator from giving
// the working storage back to the system after each call, which makes the detector look faster
// than it runs inside the crop.)
void BM_DetectorAlone300(benchmark::State& state) {
    const auto& scan = scan300();
    const cardtrim::lsd::BytePlane byte0{scan.bytes.data(), scan.width, scan.height, scan.stride, 3};
    for (auto _ : state) {
        std::vector<cardtrim::lsd::LineSegment> segments;
        cardtrim::lsd::Workspace workspace;
        bool ok = cardtrim::lsd::detectSegments(byte0, cardtrim::lsd::Parameters{}, segments, workspace);
        benchmark::DoNotOptimize(ok);
    }
}

BENCHMARK(BM_CardTrim300)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_DetectorAlone300)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

} // namespace
