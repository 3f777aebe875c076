#include "CardRecords.h"

#include "platform/Gbk.h"
#include "platform/Image.h"

#include <cstring>

namespace service {

std::optional<CapturedImage> convertImage(std::string side, const std::uint8_t* bmp, std::size_t size, ImageFormat format) {
    if (format == ImageFormat::Bmp) {
        if (size < 2 || bmp[0] != 'B' || bmp[1] != 'M') return std::nullopt;
        return CapturedImage{std::move(side), std::vector<std::uint8_t>(bmp, bmp + size), "image/bmp"};
    }
    const auto image = platform::decodeImageFile(bmp, size);
    if (!image) return std::nullopt;
    const bool png = format == ImageFormat::Png;
    auto bytes = platform::encodeImageFile(*image, png ? platform::ImageFileType::Png : platform::ImageFileType::Jpeg);
    if (!bytes) return std::nullopt;
    return CapturedImage{std::move(side), std::move(*bytes), png ? "image/png" : "image/jpeg"};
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
