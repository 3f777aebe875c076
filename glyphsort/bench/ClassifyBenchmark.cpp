// Time of one SingleClassify_eng call on glyphs of 20 x 30 to 60 x 80 pixels, and the heap
// allocations it makes.
#include "GlyphSort.h"

#include "DictionaryFixture.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <unistd.h>

namespace {
std::atomic<long> allocations{0};
}

// Counting replacements of the global allocation functions (they pair malloc with free).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace glyphsort;

// Loaded at every benchmark's start (outside its timing): the program's other benchmark loads the
// shipped dictionary, and the two may run interleaved.
void loadRandomDictionary() {
    static const std::string folder = [] {
        char name[] = "/tmp/glyphsort-bench-XXXXXX";
        if (mkdtemp(name) == nullptr) std::abort();
        fixture::writeDictionary(name, fixture::randomDictionary(1));
        return std::string(name);
    }();
    if (InitDictionary(folder.c_str()) != 0) std::abort();
}

void BM_SingleClassify(benchmark::State& state) {
    loadRandomDictionary();
    const auto glyph = fixture::ring(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 4);
    const GlyphImage image = glyph.image();
    GlyphCandidate candidates[5];
    long before = allocations.load();
    for (auto _ : state) {
        int ok = SingleClassify_eng(&image, candidates, 5, 0);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(candidates);
    }
    state.counters["allocs/call"] =
        static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations());
}

BENCHMARK(BM_SingleClassify)->Args({20, 30})->Args({30, 40})->Args({40, 60})->Args({60, 80})->Unit(benchmark::kMicrosecond);

} // namespace
