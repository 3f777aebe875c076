#include "CardRecords.h"

#include "platform/Gbk.h"
#include "platform/Image.h"

#include <cstring>

namespace service {

std::optional<CapturedImage> captureImage(std::string side, const std::uint8_t* bmp, std::size_t size, ImageFormat format) {
    // Served as it is only when it is a BMP; any other file must decode when it is encoded.
    if (format == ImageFormat::Bmp ? size < 2 || bmp[0] != 'B' || bmp[1] != 'M' : size == 0) return std::nullopt;
    CapturedImage image{std::move(side), std::vector<std::uint8_t>(bmp, bmp + size), "image/bmp", std::nullopt};
    if (format != ImageFormat::Bmp) {
        image.contentType = format == ImageFormat::Png ? "image/png" : "image/jpeg";
        image.encodeAs = format;
    }
    return image;
}

bool finishImage(CapturedImage& image) {
    if (!image.encodeAs) return true;
    const auto decoded = platform::decodeImageFile(image.bytes.data(), image.bytes.size());
    if (!decoded) return false;
    auto bytes = platform::encodeImageFile(
        *decoded, *image.encodeAs == ImageFormat::Png ? platform::ImageFileType::Png : platform::ImageFileType::Jpeg);
    if (!bytes) return false;
    image.bytes = std::move(*bytes);
    image.encodeAs.reset();
    return true;
}

std::optional<CapturedImage> convertImage(std::string side, const std::uint8_t* bmp, std::size_t size, ImageFormat format) {
    auto image = captureImage(std::move(side), bmp, size, format);
    if (!image || !finishImage(*image)) return std::nullopt;
    return image;
}

std::string hexText(const std::uint8_t* bytes, std::size_t count) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}

std::string fieldText(const char* field, std::size_t size) {
    return platform::gbkFieldToUtf8(field, size);
}

} // namespace service
