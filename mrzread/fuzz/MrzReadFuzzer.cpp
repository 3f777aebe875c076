// Any bytes of any length through the exported call: no crash, no read beyond the input (the
// bytes are copied to a buffer of exactly their length, so AddressSanitizer sees any overrun), and
// a result that agrees with itself.

#include "MrzRead.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::unique_ptr<char[]> text(new char[size == 0 ? 1 : size]);
    if (size != 0) std::memcpy(text.get(), data, size);
    MrzResult result;
    const int32_t code = MrzRead(text.get(), static_cast<int32_t>(size > 0x7FFFFFFF ? 0x7FFFFFFF : size), &result);
    if (code != MRZREAD_OK) {
        if (result.format != MRZREAD_FORMAT_NONE) std::abort();
        return 0;
    }
    if (result.correctionCount < 0 || result.correctionCount > MRZREAD_MAX_LINES) std::abort();
    if (result.uncertainCount < 0 || result.uncertainCount > MRZREAD_MAX_LINES) std::abort();
    const std::size_t lines = std::strlen(result.lines);
    for (int32_t i = 0; i < result.correctionCount; ++i) {
        const MrzCorrection& c = result.corrections[i];
        if (c.position < 0 || static_cast<std::size_t>(c.position) >= lines || result.lines[c.position] != c.given) std::abort();
    }
    if (result.valid != 0 && result.uncertainCount != 0) std::abort();
    for (const MrzFieldText& field : result.fields)
        if (std::memchr(field.text, '\0', sizeof field.text) == nullptr) std::abort();
    return 0;
}
