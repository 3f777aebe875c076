#pragma once
// What one scan or chip read gives back: the card's fields by name (UTF-8), and images as files
// in memory. Nothing here is ever written to disk or to the log.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace service {

using Fields = std::vector<std::pair<std::string, std::string>>;

struct CapturedImage {
    std::string side;  // "front", "back", "merged" or "photo"
    std::vector<std::uint8_t> bytes;
    std::string contentType;
};

enum class ImageFormat { Jpeg, Png, Bmp };

// The image file (a BMP as the libraries give it) in the format asked for; nothing when it does not
// decode.
std::optional<CapturedImage> convertImage(std::string side, const std::uint8_t* bmp, std::size_t size, ImageFormat format);

// Bytes as upper-case hexadecimal digits without separators.
std::string hexText(const std::uint8_t* bytes, std::size_t count);

// The GBK text of a fixed-size record field, up to its first zero byte, as UTF-8.
std::string fieldText(const char* field, std::size_t size);
template <std::size_t N> std::string fieldText(const char (&field)[N]) { return fieldText(field, N); }

} // namespace service
