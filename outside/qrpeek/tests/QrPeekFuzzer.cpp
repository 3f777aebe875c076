// Arbitrary buffers and sizes through QRDecodeFromBuf: never more than 260 bytes written.
#include "QrPeek.h"

#include <cstdint>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first byte picks a width of 1 to 128 and the rest are pixels.
    const int width = 1 + data[0] % 128;
    std::vector<std::uint8_t> pixels(data + 1, data + size);
    // Rounding down keeps width * height within the buffer: 299 pixels at width 10 give 29 rows.
    const int height = static_cast<int>(pixels.size()) / width;
    if (height == 0) return 0;
    // The eight spare bytes must still hold the fill pattern after the call.
    char text[QRPEEK_TEXT_CAPACITY + 8];
    std::memset(text, 0x5A, sizeof text);
    std::int32_t length = -1;
    if (QRDecodeFromBuf(pixels.data(), height, width, text, &length) == 0 && (length < 0 || length > QRPEEK_TEXT_CAPACITY))
        std::abort();
    for (std::size_t i = QRPEEK_TEXT_CAPACITY; i < sizeof text; ++i)
        if (text[i] != 0x5A) std::abort();
    return 0;
}
