#pragma once
// Images in memory, image files on disk, and the row arithmetic of device-independent bitmaps.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Grey8: one byte a pixel. Bgr24: three bytes a pixel in bitmap order (blue, green, red).
enum class PixelFormat { Grey8, Bgr24 };

// An owned image: top row first, rows packed without padding.
struct Image {
    int width = 0;
    int height = 0;
    PixelFormat format = PixelFormat::Grey8;
    int sourceBitsPerPixel = 8; // the depth of the file it was read from (1, 8, 24 or 32)
    std::vector<std::uint8_t> pixels;

    int channels() const { return format == PixelFormat::Bgr24 ? 3 : 1; }
    std::size_t rowBytes() const { return static_cast<std::size_t>(width) * static_cast<std::size_t>(channels()); }
    std::uint8_t* row(int y) { return pixels.data() + static_cast<std::size_t>(y) * rowBytes(); }
    const std::uint8_t* row(int y) const { return pixels.data() + static_cast<std::size_t>(y) * rowBytes(); }

    static Image blank(int width, int height, PixelFormat format, std::uint8_t value = 0);
};

// Bytes in one bitmap row of `width` pixels at `bitsPerPixel`, padded to a multiple of 4:
// ((width x bits + 31) / 32) x 4. -1 when the width is negative or the result overflows.
std::int64_t dibRowBytes(std::int64_t width, int bitsPerPixel);

// The largest image the file readers accept, in pixels: far beyond any card scan, small
// enough that no size computation overflows.
inline constexpr std::int64_t kMaxImagePixels = std::int64_t{1} << 28;

// Reads a BMP (stb_image: 1 to 32 bits), PNG (libpng), JPEG (libjpeg) or PNM (P1 to P6) file,
// chosen by the file's content. Grey and palette images whose palette is grey come back as Grey8,
// everything else as Bgr24. On failure returns nothing and sets *error.
std::optional<Image> readImageFile(const std::string& path, std::string* error = nullptr);

// The same for an image file held in memory (size bytes at data).
std::optional<Image> decodeImageFile(const std::uint8_t* data, std::size_t size, std::string* error = nullptr);

enum class ImageFileType { Bmp, Jpeg, Png, Pnm };

// Writes an image as BMP (the bitmap layout of DibBitmap, 8-bit grey palette or 24-bit), JPEG
// (libjpeg, quality 90), PNG (libpng) or PNM (grey or colour). False on failure, with *error set.
bool writeImageFile(const Image& image, const std::string& path, ImageFileType type, std::string* error = nullptr);

// The file's bytes in memory instead, for images that must never reach a disk: the same bytes as
// the file, except that PNG is compressed for speed rather than size. Nothing on failure, with
// *error set.
std::optional<std::vector<std::uint8_t>> encodeImageFile(const Image& image, ImageFileType type,
                                                         std::string* error = nullptr);
// The same, with the type chosen by the extension: ".bmp", ".jpg" or ".jpeg", ".png", ".pgm",
// ".ppm" or ".pnm".
bool writeImageFile(const Image& image, const std::string& path, std::string* error = nullptr);

// The same image in the other format: grey from colour takes the luminance
// (0.299 R + 0.587 G + 0.114 B, rounded), colour from grey repeats the value.
Image toGrey(const Image& image);
Image toBgr(const Image& image);

} // namespace platform
