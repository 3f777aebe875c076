// QRDecodeFromBuf over ZXing-C++.
#define ZX_USE_UTF8 1
#include "QrPeek.h"

#include <ZXing/ReadBarcode.h>

#include <cstring>

namespace {

// The longest prefix of `text` that fits `capacity` bytes without splitting a UTF-8 character.
std::size_t fittingLength(const std::string& text, std::size_t capacity) {
    if (text.size() <= capacity) return text.size();
    // The byte at the cut is readable, since the text is longer than the capacity. A three-byte
    // character at 258 to 260 makes bytes 260 and 259 continuation bytes, so the length falls to
    // 258.
    std::size_t length = capacity;
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    return length;
}

} // namespace

extern "C" int32_t CARDSCAN_CALL QRDecodeFromBuf(uint8_t* pixels, int32_t height, int32_t width, char* text, int32_t* textLength) {
    if (pixels == nullptr || text == nullptr || textLength == nullptr || width <= 0 || height <= 0) return 1;
    try {
        // The view does not own the pixels, so the caller's buffer must outlive the decoding. It
        // takes width before height, the reverse of this function.
        const ZXing::ImageView image(pixels, width, height, ZXing::ImageFormat::Lum);
        const auto result = ZXing::ReadBarcode(image, ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode).setTryHarder(true));
        if (!result.isValid()) return 2;
        const std::string decoded = result.text();
        const std::size_t length = fittingLength(decoded, QRPEEK_TEXT_CAPACITY);
        std::memcpy(text, decoded.data(), length);
        if (length < QRPEEK_TEXT_CAPACITY) text[length] = '\0';
        *textLength = static_cast<int32_t>(length);
        return 0;
    } catch (...) {
        // No exception may cross the C boundary, so a failure inside the decoder reads as no code
        // found.
        return 2;
    }
}
