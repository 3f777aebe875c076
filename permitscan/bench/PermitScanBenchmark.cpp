// Time of one PermitScan call on 300 dpi permits of both layouts, and its parts: the two anchor
// searches, the text fields and the QR fields. The text fields also count the classifier calls a
// permit makes (only text fields call the classifier).
#include "AnchorLocator.h"
#include "CardDesign.h"
#include "CardRenderer.h"
#include "CardValues.h"
#include "FieldReader.h"
#include "GlyphSort.h"
#include "PermitScan.h"
#include "QrPeek.h"
#include "ScanMaker.h"
#include "platform/Dib.h"
#include "platform/ModulePath.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

using namespace permitscan;

// Both sides of one permit, drawn with scanner noise and shifted a few pixels, as bitmaps and as
// grey images.
struct Permit {
    platform::DibBitmap bitmaps[2];
    GreyCopy grey[2];
    GreyView views[2];
    DibImage descriptors[2];
};

const Permit& permit(bool taiwan) {
    static Permit permits[2];
    static bool made[2] = {false, false};
    Permit& p = permits[taiwan ? 0 : 1];
    if (made[taiwan ? 0 : 1]) return p;
    std::string error;
    static auto design = cardsynth::loadDesign(cardsynth::defaultDesignPath(), &error);
    if (!design) std::abort();
    cardsynth::CardRenderer renderer(*design);
    toolsupport::Random random(3);
    const char* sides[2] = {taiwan ? "tw-front" : "hk-front", taiwan ? "tw-back" : "hk-back"};
    for (int s = 0; s < 2; ++s) {
        auto card = renderer.draw(*design->side(sides[s]), cardsynth::randomValues(11, sides[s]), &error);
        if (!card) std::abort();
        platform::Image image = cardsynth::shifted(*card, 4, -3);
        cardsynth::distort(image, {3, 0.5, 0, 1}, random);
        p.bitmaps[s] = platform::DibBitmap::from(image, 24);
        p.descriptors[s] = {p.bitmaps[s].fileHeader.data(), p.bitmaps[s].infoHeader.data(), nullptr, p.bitmaps[s].bits.data()};
        if (GreyCopy::make(p.descriptors[s], p.grey[s]) != GreyCopyStatus::Ok) std::abort();
        p.views[s] = {p.grey[s].info().width, p.grey[s].info().height, p.grey[s].info().rowBytes, p.grey[s].descriptor().bits};
    }
    made[taiwan ? 0 : 1] = true;
    return p;
}

// The classifier as the text fields' reader calls it, counting the calls.
std::int64_t classifierCalls = 0;

std::int32_t CARDSCAN_CALL countedClassify(const GlyphImage* glyph, GlyphCandidate* candidates, std::int32_t count,
                                           std::int32_t mode) {
    ++classifierCalls;
    return SingleClassify_eng(glyph, candidates, count, mode);
}

void initialise() {
    static const bool ready = InitPermitScan(platform::programFolder().c_str()) == PERMITSCAN_INIT_OK &&
                              InitDictionary(platform::programFolder().c_str()) == 0;
    if (!ready) std::abort();
}

void BM_PermitScan(benchmark::State& state) {
    initialise();
    const Permit& p = permit(state.range(0) == 0);
    for (auto _ : state) {
        std::int32_t index = 0, side = 0;
        PermitResult result{};
        if (PermitScan(&p.descriptors[0], &p.descriptors[1], &index, &side, &result) != PERMITSCAN_OK) state.SkipWithError("read failed");
        ReleaseOCRResult(&result);
    }
}

void BM_Anchors(benchmark::State& state) {
    const Permit& p = permit(state.range(0) == 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(locateAnchor(p.views[0], anchorTemplates()));
        benchmark::DoNotOptimize(locateAnchor(p.views[1], anchorTemplates()));
    }
}

// The fields of a layout of one kind, read with the core and the libraries linked directly.
void readFieldsOfKind(benchmark::State& state, bool qr) {
    initialise();
    const bool taiwan = state.range(0) == 0;
    const Permit& p = permit(taiwan);
    FieldReader reader(countedClassify, QRDecodeFromBuf);
    const CardLayout& layout = *layoutFor(taiwan ? 0 : 2);
    const auto anchor1 = locateAnchor(p.views[0], anchorTemplates()), anchor2 = locateAnchor(p.views[1], anchorTemplates());
    const auto& anchors = anchorTemplates();
    std::vector<std::uint8_t> region(kMaxRegionPixels);
    const std::int64_t callsBefore = classifierCalls;
    for (auto _ : state) {
        for (const FieldLayout& field : layout.fields) {
            if (field.qr != qr) continue;
            const bool first = field.image == 1;
            const AnchorTemplate& expected = anchors[static_cast<std::size_t>(first ? layout.firstAnchor : layout.secondAnchor)];
            const Rect rect{field.x + (first ? anchor1.x : anchor2.x) - expected.expectedX,
                            field.y + (first ? anchor1.y : anchor2.y) - expected.expectedY, field.width, field.height};
            extractRegion(first ? p.views[0] : p.views[1], rect, region.data());
            if (qr) {
                PermitField out{};
                benchmark::DoNotOptimize(reader.readQrField(region.data(), rect.width, rect.height, out));
            } else {
                PassText text;
                benchmark::DoNotOptimize(reader.readTextField({3, 3, field.lineCount, 1}, region.data(), rect.width, rect.height, text));
            }
        }
    }
    if (!qr)
        state.counters["classifier_calls"] =
            benchmark::Counter(static_cast<double>(classifierCalls - callsBefore), benchmark::Counter::kAvgIterations);
}

void BM_TextFields(benchmark::State& state) { readFieldsOfKind(state, false); }
void BM_QrFields(benchmark::State& state) { readFieldsOfKind(state, true); }

// Argument 0: the Taiwan permit (three text fields); 1: the Hong Kong and Macau permit (two text
// fields, two QR codes).
BENCHMARK(BM_PermitScan)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Anchors)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextFields)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QrFields)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
