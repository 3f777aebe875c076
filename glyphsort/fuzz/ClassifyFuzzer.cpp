// Arbitrary glyph sizes, pixel values, counts and modes through SingleClassify_eng.
#include "GlyphSort.h"

#include "DictionaryFixture.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

// Turns five header bytes into size, count and mode and the rest into pixels, classifies that
// glyph against a dictionary loaded once per process, and aborts if a result of 1 comes with a
// class index outside 0 to 110.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool loaded = [] {
        char folder[] = "/tmp/glyphsort-fuzz-XXXXXX";
        if (mkdtemp(folder) == nullptr) std::abort();
        glyphsort::fixture::writeDictionary(folder, glyphsort::fixture::randomDictionary(3));
        return InitDictionary(folder) == 0;
    }();
    if (!loaded) std::abort();
    if (size < 5) return 0;

    const int width = 1 + (data[0] | ((data[1] & 0x03) << 8)); // 1..1024
    const int height = 1 + data[2];                             // 1..256
    const int count = static_cast<int8_t>(data[3]);             // also negative and past 111
    // A non-zero high nibble gives mode 0; otherwise the mode runs from -2 to 13, so 0x01 gives
    // -1.
    const int mode = (data[4] & 0xF0) ? 0 : static_cast<int>(data[4]) - 2;
    data += 5;
    size -= 5;

    // The pixel bytes repeat to fill the glyph; values stay as given (0, 1 and others).
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height, 0);
    // A five-byte input leaves the glyph blank; without this test it would compute i % 0.
    if (size > 0)
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = data[i % size] % 3;
    GlyphImage glyph{width, height, pixels.data()};

    std::vector<GlyphCandidate> candidates(111);
    // Counts above 111 are cut to the buffer's length; negative ones pass through, and the loop
    // below then checks nothing.
    int result = SingleClassify_eng(&glyph, candidates.data(), count > 111 ? 111 : count, mode);
    if (result == 1) {
        for (int i = 0; i < (count > 111 ? 111 : count); ++i) {
            if (candidates[static_cast<std::size_t>(i)].classIndex < 0 || candidates[static_cast<std::size_t>(i)].classIndex > 110)
                std::abort();
        }
    }
    return 0;
}
