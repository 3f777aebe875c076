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

enum class ImageFormat { Jpeg, Png, Bmp };

struct CapturedImage {
    std::string side;  // "front", "back", "merged" or "photo"
    std::vector<std::uint8_t> bytes;  // the file as it is served, or the BMP while encodeAs is set
    std::string contentType;          // of the file as it is served
    std::optional<ImageFormat> encodeAs;
};

// The image file (a BMP as the libraries give it) taken as it is, to be encoded into `format` by
// finishImage: a scan's answer goes out before its images are encoded (encoding a card side takes
// far longer than answering). Nothing when there are no bytes, or when a BMP is asked for and
// they are not one.
std::optional<CapturedImage> captureImage(std::string side, std::vector<std::uint8_t> file, ImageFormat format);
std::optional<CapturedImage> captureImage(std::string side, const std::uint8_t* bmp, std::size_t size, ImageFormat format);

// Encodes a captured image in place; false when its BMP does not decode.
bool finishImage(CapturedImage& image);

// Bytes as upper-case hexadecimal digits without separators.
std::string hexText(const std::uint8_t* bytes, std::size_t count);

// The GBK text of a fixed-size record field, up to its first zero byte, as UTF-8.
std::string fieldText(const char* field, std::size_t size);
template <std::size_t N> std::string fieldText(const char (&field)[N]) { return fieldText(field, N); }

} // namespace service
