// Arbitrary dictionary files through InitDictionary, then a classification with whatever loaded.
#include "GlyphSort.h"

#include "DictionaryFixture.h"
#include "platform/FileSystem.h"

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string folder = [] {
        char name[] = "/tmp/glyphsort-dict-fuzz-XXXXXX";
        if (mkdtemp(name) == nullptr) std::abort();
        return std::string(name);
    }();
    // Inputs with an odd first byte are tiled to the exact dictionary size, so that the fuzzer
    // also reaches dictionaries that load (with NaNs, infinities and extreme values).
    std::vector<std::uint8_t> file(data, data + size);
    if (size > 1 && (data[0] & 1)) {
        file.resize(glyphsort::kDictionaryFileSize);
        for (std::size_t i = size; i < file.size(); ++i) file[i] = data[1 + i % (size - 1)];
    }
    platform::writeWholeFile(glyphsort::dictionaryPath(folder), file.data(), file.size());
    const int loaded = InitDictionary(folder.c_str());
    if (file.size() == glyphsort::kDictionaryFileSize && loaded != 0) std::abort();
    if (file.size() != glyphsort::kDictionaryFileSize && loaded != 1) std::abort();

    static const auto glyph = glyphsort::fixture::ring(24, 32, 3);
    GlyphImage image = glyph.image();
    GlyphCandidate candidates[111];
    SingleClassify_eng(&image, candidates, 111, 0);
    return 0;
}
