// One CardTrim call on a 300 dpi scan (1087 x 657 pixels), and the line segment detector alone on
// the same scan's byte 0, so that the share of the call spent outside the detector can be read off:
// (CardTrim - detector) / CardTrim. Then one call on card scans at each resolution, and on a family
// of images that no card gives but a failing sensor or a wrong feed can: periodic stripes of several
// periods and angles, checks and noise, at the size of a 300 dpi scan. The detector's work budget
// keeps the slowest of these well under a second. And one call with the deskew on, on the card lying
// straight and turned by 1.5 degrees, beside the same calls with it off.
#include "CardTrim.h"
#include "LineSegmentDetector.h"
#include "ScanFixture.h"

#include "CardCrop.h"

#include <benchmark/benchmark.h>

#include <optional>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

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

// A card scan at each resolution.
void BM_CardTrimScan(benchmark::State& state) {
    const auto dpi = static_cast<std::int32_t>(state.range(0));
    auto cards = cardtrim::fixture::referenceCards();
    const auto card = cards.empty() ? cardtrim::fixture::drawnCard() : cards.front();
    const auto scan = cardtrim::fixture::drawScan(card, cardtrim::fixture::randomPlacement(dpi, 42));
    std::vector<std::uint8_t> buffer(scan.bytes.size());
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(buffer.data(), scan.bytes.data(), buffer.size());
        int32_t w = scan.width, h = scan.height;
        state.ResumeTiming();
        int32_t result = CardTrim(buffer.data(), &w, &h, 24, 0, 0, 0, dpi);
        if (result != 1) state.SkipWithError("CardTrim failed");
        benchmark::DoNotOptimize(result);
    }
    state.SetLabel(std::to_string(dpi) + " dpi, " + std::to_string(scan.width) + "x" +
                   std::to_string(scan.height));
}

// The adversarial family, all 1087 x 657 (a 300 dpi scan), the same value in all three bytes of a
// pixel unless said otherwise.
struct Adversary {
    const char* name;
    int kind;      // 0: the given bytes repeated over the buffer, 1: stripes, 2: checks, 3: noise
    double period; // stripes: pixels per cycle; checks: square size
    double angle;  // stripes: degrees from the x axis
};
constexpr Adversary kAdversaries[] = {
    {"bytes f4 b6 2a 09 db repeated", 0, 0, 0},
    {"stripes period 2, 0 deg", 1, 2, 0},
    {"stripes period 3, 45 deg", 1, 3, 45},
    {"stripes period 5, 45 deg", 1, 5, 45},
    {"stripes period 5, 90 deg", 1, 5, 90},
    {"stripes period 8, 30 deg", 1, 8, 30},
    {"stripes period 8, 0 deg", 1, 8, 0},
    {"stripes period 16, 60 deg", 1, 16, 60},
    {"stripes period 32, 10 deg", 1, 32, 10},
    {"checks of 1", 2, 1, 0},
    {"checks of 3", 2, 3, 0},
    {"checks of 8", 2, 8, 0},
    {"noise", 3, 0, 0},
};

std::vector<std::uint8_t> adversaryImage(const Adversary& a, std::int32_t width, std::int32_t height) {
    const std::size_t stride = (24 * static_cast<std::size_t>(width) + 31) / 32 * 4;
    std::vector<std::uint8_t> bytes(stride * static_cast<std::size_t>(height), 0);
    if (a.kind == 0) {
        static const std::uint8_t pattern[5] = {0xf4, 0xb6, 0x2a, 0x09, 0xdb};
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = pattern[i % 5];
        return bytes;
    }
    std::mt19937 random(7);
    const double radians = a.angle * 3.14159265358979323846 / 180.0;
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x) {
            std::uint8_t v = 0;
            if (a.kind == 1) {
                const double phase = (x * std::cos(radians) + y * std::sin(radians)) / a.period;
                v = static_cast<std::uint8_t>(
                    std::lround(128 + 100 * std::sin(2 * 3.14159265358979323846 * phase)));
            } else if (a.kind == 2) {
                const int square = static_cast<int>(a.period);
                v = ((x / square + y / square) % 2) ? 220 : 30;
            } else {
                v = static_cast<std::uint8_t>(random() & 0xFF);
            }
            std::uint8_t* p =
                bytes.data() + static_cast<std::size_t>(y) * stride + 3 * static_cast<std::size_t>(x);
            p[0] = p[1] = p[2] = v;
        }
    return bytes;
}

// One call on a 300 dpi scan of the same card as BM_CardTrim300, lying straight (0) or turned by
// 1.5 degrees (15), with deskew off (0) or on (1). The crop library's pipeline is called directly
// with the built-in settings and the deskew given here: the exported call takes its deskew from
// the settings file beside it only, and a copy of the library with its own file cannot be loaded
// beside the one this program links (they share their SONAME). The settings file read is all the
// exported call adds.
void BM_CardTrimSkew(benchmark::State& state) {
    const double degrees = static_cast<double>(state.range(0)) / 10;
    const bool deskew = state.range(1) != 0;
    auto cards = cardtrim::fixture::referenceCards();
    const auto card = cards.empty() ? cardtrim::fixture::drawnCard() : cards.front();
    auto placement = cardtrim::fixture::randomPlacement(300, 42);
    placement.skewDegrees = degrees;
    const auto scan = cardtrim::fixture::drawScan(card, placement);
    const cardtrim::SettingsSource settings = [deskew](std::int32_t dpi) {
        cardtrim::TrimSettings s = cardtrim::defaultSettings(dpi);
        s.deskew = deskew ? 1 : 0;
        return std::optional<cardtrim::TrimSettings>(s);
    };
    std::vector<std::uint8_t> buffer(scan.bytes.size());
    int32_t w = 0, h = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(buffer.data(), scan.bytes.data(), buffer.size());
        w = scan.width, h = scan.height;
        state.ResumeTiming();
        int32_t result = cardtrim::cropCard(buffer.data(), &w, &h, 24, 300, settings);
        if (result != 1) state.SkipWithError("cropCard failed");
        benchmark::DoNotOptimize(result);
    }
    state.SetLabel(std::to_string(scan.width) + "x" + std::to_string(scan.height) + " -> " +
                   std::to_string(w) + "x" + std::to_string(h) + (deskew ? ", deskew on" : ", deskew off"));
}

void BM_CardTrimAdversarial(benchmark::State& state) {
    const Adversary& a = kAdversaries[state.range(0)];
    const std::int32_t width = 1087, height = 657;
    const auto image = adversaryImage(a, width, height);
    std::vector<std::uint8_t> buffer(image.size());
    int32_t result = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(buffer.data(), image.data(), buffer.size());
        int32_t w = width, h = height;
        state.ResumeTiming();
        result = CardTrim(buffer.data(), &w, &h, 24, 0, 0, 0, 300);
        benchmark::DoNotOptimize(result);
    }
    state.SetLabel(std::string(a.name) + ": " + (result == 1 ? "cropped" : "refused"));
}

BENCHMARK(BM_CardTrim300)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_DetectorAlone300)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_CardTrimSkew)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({15, 0})
    ->Args({15, 1})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_CardTrimScan)->Arg(100)->Arg(150)->Arg(200)->Arg(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CardTrimAdversarial)
    ->DenseRange(0, std::size(kAdversaries) - 1)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace
