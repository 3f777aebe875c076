// One card cycle of the simulated scanner as the demo program runs it: the card found, scanned
// (both sides drawn, laid on the bed, distorted and cropped), both images fetched into memory and
// the card sent back; a new card (new values) each time. And the recognition calls on their own.

#include "SdkFolder.h"
#include "platform/ModulePath.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace {

// Times the scanner library through function pointers looked up by name, the way a client program
// would reach it. Each benchmark writes a scenario and a device configuration, lets SdkFolder set
// up the library with them, binds the calls once and opens device 1 before the timed loop starts.
// CardCycle repeats the whole path of a card, while Recognition scans one card beforehand and
// times only the reading of its images.
struct Calls {
    decltype(&OpenConnection) open;
    decltype(&CheckHaveIdCard) check;
    decltype(&StartScanIdCard) scan;
    decltype(&SavePicToMemory) toMemory;
    decltype(&BackIdCardToRerec) back;
    decltype(&GetPassportInfoFromImage) permit;
    decltype(&GetID2InfoFromImage) identity;

    // The folder is used only while binding. Both benchmarks declare it before this object, so it
    // outlives the pointers taken from it.
    explicit Calls(const kv27bench::SdkFolder& folder)
        : open(folder.bind<decltype(open)>("OpenConnection")),
          check(folder.bind<decltype(check)>("CheckHaveIdCard")),
          scan(folder.bind<decltype(scan)>("StartScanIdCard")),
          toMemory(folder.bind<decltype(toMemory)>("SavePicToMemory")),
          back(folder.bind<decltype(back)>("BackIdCardToRerec")),
          permit(folder.bind<decltype(permit)>("GetPassportInfoFromImage")),
          identity(folder.bind<decltype(identity)>("GetID2InfoFromImage")) {}
};

std::string scenarioOf(const char* documents) {
    // The feed has cards = -1 where kv27eval writes a real count, because the number of iterations
    // isn't known in advance. The two times of 0 keep configured waiting out of the measurement.
    return std::string("[scanner]\ndevices = 1\nscanMs = 0\n[feeder]\ncards = -1\ngapMs = 0\ndocuments = ") +
           documents + "\n";
}

std::string configureOf(int dpiIndex) {
    return "[Device1]\nDPI = " + std::to_string(dpiIndex) + "\nMergeImage = 0\nScanLight = 4\n";
}

// args: DPI index (0 150, 1 200, 2 300), document mix
void CardCycle(benchmark::State& state, const char* documents) {
    kv27bench::SdkFolder folder(platform::programFolder(), scenarioOf(documents),
                                configureOf(static_cast<int>(state.range(0))));
    if (!folder.ready()) {
        state.SkipWithError(folder.error().c_str());
        return;
    }
    Calls sdk(folder);
    // Allocated once outside the loop, so the cost of the large buffers isn't timed.
    std::vector<std::uint8_t> first(KV27_IMAGE_BUFFER_BYTES), second(KV27_IMAGE_BUFFER_BYTES);
    sdk.open(1);
    for (auto _ : state) {
        int len1 = 0, len2 = 0;
        // The order matters and || stops at the first failure: a card must be found before it is
        // scanned, scanned before it is fetched, and sent back before the next round can find a
        // new one.
        if (sdk.check(1, 100) != 0 || sdk.scan(1) != 0 ||
            sdk.toMemory(1, first.data(), second.data(), &len1, &len2) != 0 || sdk.back(1) != 0) {
            state.SkipWithError("a call of the cycle failed");
            // SkipWithError only marks the run as failed; the loop has to be left explicitly.
            break;
        }
        benchmark::DoNotOptimize(len1 + len2);
    }
}
// Resident cards run at 300, 200 and 150 dpi, the permit mix at 300 only.
BENCHMARK_CAPTURE(CardCycle, resident, "resident")->Arg(2)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CardCycle, permits, "tw-permit, hk-permit")->Arg(2)->Unit(benchmark::kMillisecond);

// The recognition calls on the images of one scan at 300 dpi.
void Recognition(benchmark::State& state, const char* document) {
    kv27bench::SdkFolder folder(platform::programFolder(), scenarioOf(document), configureOf(2));
    if (!folder.ready()) {
        state.SkipWithError(folder.error().c_str());
        return;
    }
    Calls sdk(folder);
    std::vector<std::uint8_t> first(KV27_IMAGE_BUFFER_BYTES), second(KV27_IMAGE_BUFFER_BYTES);
    int len1 = 0, len2 = 0;
    sdk.open(1);
    if (sdk.check(1, 100) != 0 || sdk.scan(1) != 0 ||
        sdk.toMemory(1, first.data(), second.data(), &len1, &len2) != 0) {
        state.SkipWithError("the scan failed");
        return;
    }
    // Tells the kinds apart by first letter: "resident" starts with r, "tw-permit" and "hk-permit"
    // don't. Another document name starting with r would take the identity branch.
    const bool permit = document[0] != 'r';
    for (auto _ : state) {
        int code;
        if (permit) {
            int docType = 0;
            TWCardInfo tw{};
            HKCardInfo hk{};
            code = sdk.permit(1, first.data(), len1, second.data(), len2, &docType, &tw, &hk);
        } else {
            ID2Info info{};
            code = sdk.identity(1, first.data(), len1, second.data(), len2, &info);
        }
        // Only the return code is checked here; whether the values are right is what kv27eval
        // measures.
        if (code != 0) {
            state.SkipWithError("recognition failed");
            break;
        }
    }
}
BENCHMARK_CAPTURE(Recognition, twPermit, "tw-permit")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Recognition, hkPermit, "hk-permit")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Recognition, residentNumber, "resident")->Unit(benchmark::kMillisecond);

} // namespace
