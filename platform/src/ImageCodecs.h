#pragma once
// The PNG and JPEG codecs behind platform/Image.h: libpng and libjpeg on Linux (PngJpeg.cpp),
// stb_image and stb_image_write on Windows (win/StbCodecs.cpp), where Debian has no Windows build
// of the two libraries. BMP and PNM are read and written by Image.cpp itself.

#include "platform/Image.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::image_codecs {

inline bool fail(std::string* error, std::string message) {
    if (error != nullptr) *error = std::move(message);
    return false;
}

inline bool sizeAcceptable(std::int64_t width, std::int64_t height) {
    return width > 0 && height > 0 && width <= kMaxImagePixels && height <= kMaxImagePixels &&
           width * height <= kMaxImagePixels;
}

// Grey images and colour ones (BGR), transparent pixels composed over white.
std::optional<Image> decodePng(const std::vector<std::uint8_t>& file, std::string* error);
std::optional<Image> decodeJpeg(const std::vector<std::uint8_t>& file, std::string* error);

bool writePng(const Image& image, const std::string& path, std::string* error);
// Quality 90.
bool writeJpeg(const Image& image, const std::string& path, std::string* error);

// In memory: PNG compressed for speed rather than size, JPEG as written to a file.
std::optional<std::vector<std::uint8_t>> encodePngFast(const Image& image, std::string* error);
std::optional<std::vector<std::uint8_t>> encodeJpeg(const Image& image, std::string* error);

} // namespace platform::image_codecs
