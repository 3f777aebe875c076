/*
 * Turns raw reader output into the form an answer holds. captureImage only checks and labels the
 * bytes, finishImage later does the decoding and encoding, and encodeAs marks between them that
 * this work is still due. hexText and fieldText are independent conversions to text that keep no
 * state.
 */
#include "CardRecords.h"

#include "platform/Gbk.h"
#include "platform/Image.h"

#include <cstring>

namespace service {

std::optional<CapturedImage> captureImage(std::string side, std::vector<std::uint8_t> file, ImageFormat format) {
    // Served as it is only when it is a BMP; any other file must decode when it is encoded.
    const bool bmp = file.size() >= 2 && file[0] == 'B' && file[1] == 'M';
    // An empty file fails both ways: it is no BMP, and it is empty. Other non-empty bytes pass
    // here for Png or Jpeg and can still fail in finishImage.
    if (format == ImageFormat::Bmp ? !bmp : file.empty()) return std::nullopt;
    CapturedImage image{std::move(side), std::move(file), "image/bmp", std::nullopt};
    if (format != ImageFormat::Bmp) {
        image.contentType = format == ImageFormat::Png ? "image/png" : "image/jpeg";
        image.encodeAs = format;
    }
    return image;
}

std::optional<CapturedImage> captureImage(std::string side, const std::uint8_t* bmp, std::size_t size, ImageFormat format) {
    return captureImage(std::move(side), std::vector<std::uint8_t>(bmp, bmp + size), format);
}

bool finishImage(CapturedImage& image) {
    if (!image.encodeAs) return true;
    const auto decoded = platform::decodeImageFile(image.bytes.data(), image.bytes.size());
    if (!decoded) return false;
    auto bytes = platform::encodeImageFile(
        *decoded, *image.encodeAs == ImageFormat::Png ? platform::ImageFileType::Png : platform::ImageFileType::Jpeg);
    if (!bytes) return false;
    image.bytes = std::move(*bytes);
    // With the mark cleared, a second call returns true without encoding again. The failure
    // returns above leave bytes and encodeAs as they were.
    image.encodeAs.reset();
    return true;
}

std::string hexText(const std::uint8_t* bytes, std::size_t count) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        // High half first: 0x3A gives "3A".
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}

std::string fieldText(const char* field, std::size_t size) {
    return platform::gbkFieldToUtf8(field, size);
}

} // namespace service
