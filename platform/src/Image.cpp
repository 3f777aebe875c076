/*
 * Turns image files into top-level Image values and back, and converts between grey and BGR
 * pixels. Decoding picks the format from the leading bytes, while writing by path picks it from
 * the extension. BMP and PNM are handled here, with stb_image reading the BMP pixels; PNG and JPEG
 * go to the image_codecs functions. Decoders check the claimed size against the data before they
 * allocate pixels, and report a refusal through the optional error string.
 */
#include "platform/Image.h"

#include "platform/Dib.h"
#include "platform/FileSystem.h"

#include "ImageCodecs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cctype>
#include <csetjmp>
#include <limits>
#include <memory>

#include <stb/stb_image.h>

namespace platform {

using namespace image_codecs;

namespace {

// Putting the value together from single bytes makes it independent of the host's byte order and
// of alignment.
std::uint32_t le16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }
std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// ---- BMP -------------------------------------------------------------------------------------

// The pixels are decoded by stb_image; only the depth is read from the header here, because the
// tools need to know what the file held (a crop wants 24 bits, a 1-bit page stays 1 bit).
std::optional<Image> decodeBmp(const std::vector<std::uint8_t>& file, std::string* error) {
    auto refuse = [&](const std::string& why) -> std::optional<Image> {
        fail(error, "BMP: " + why);
        return std::nullopt;
    };
    // 54 bytes are the 14-byte file header and the 40-byte info header, so the fixed offsets read
    // below all lie inside the file.
    if (file.size() < 54) return refuse("file too short");
    const std::uint8_t* info = file.data() + 14;
    // The cast to a signed 32-bit value comes first so that a negative number keeps its sign when
    // widened. A negative height marks rows stored from the top down, and in 64 bits even the
    // lowest 32-bit value can be negated.
    const std::int64_t width = static_cast<std::int32_t>(le32(info + 4));
    const std::int64_t height = static_cast<std::int32_t>(le32(info + 8));
    const int bits = static_cast<int>(le16(info + 14));
    if (!sizeAcceptable(width, height < 0 ? -height : height)) return refuse("impossible size");
    // stb_image takes the length as an int, so a larger file could not be passed on.
    if (file.size() > static_cast<std::size_t>(INT32_MAX)) return refuse("file too large");
    // Uncompressed rows must all be in the file: the decoder would otherwise make up the missing
    // ones, and a header that claims millions of rows would cost that much time and memory.
    // Only uncompressed rows (plain or with bit-field masks) are read; the decoder cannot read
    // run-length or embedded encodings either.
    const std::uint32_t compression = le32(info + 16);
    if (compression != 0 && compression != 3) return refuse("compressed bitmaps are not read");
    {
        // BMP rows are padded to a multiple of four bytes: 5 pixels of 24 bits are 120 bits, (120
        // + 31) / 32 gives 4 words, hence 16 bytes.
        const std::uint64_t rowBytes = ((static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(bits) + 31) / 32) * 4;
        const std::uint64_t rows = static_cast<std::uint64_t>(height < 0 ? -height : height);
        const std::uint64_t dataOffset = le32(file.data() + 10);
        if (bits <= 0 || dataOffset + rowBytes * rows > file.size()) return refuse("pixel rows missing");
    }
    int w = 0, h = 0, channels = 0;
    // Asking for 3 channels makes palette and grey files arrive as RGB too, so the loops below can
    // step by three. The buffer belongs to stb_image and is released with its own function.
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &w, &h, &channels, 3), stbi_image_free);
    if (!pixels) return refuse(stbi_failure_reason() != nullptr ? stbi_failure_reason() : "cannot decode");
    // Grey8 needs both a depth of at most 8 bits and equal components in every pixel. One coloured
    // palette pixel makes the image Bgr24, and a 24-bit file stays Bgr24 even if it looks grey.
    bool grey = bits <= 8;
    const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    for (std::size_t i = 0; grey && i < count; ++i) {
        const stbi_uc* p = pixels.get() + 3 * i;
        grey = p[0] == p[1] && p[0] == p[2];
    }
    Image image = Image::blank(w, h, grey ? PixelFormat::Grey8 : PixelFormat::Bgr24);
    // Overrides the 8 or 24 that blank() put there: a 1-bit file reports 1 although each pixel now
    // takes a whole byte.
    image.sourceBitsPerPixel = bits;
    for (std::size_t i = 0; i < count; ++i) {
        const stbi_uc* p = pixels.get() + 3 * i;
        if (grey) {
            image.pixels[i] = p[0];
        } else {
            image.pixels[3 * i] = p[2];
            image.pixels[3 * i + 1] = p[1];
            image.pixels[3 * i + 2] = p[0];
        }
    }
    return image;
}

// ---- PNM -------------------------------------------------------------------------------------

std::optional<Image> decodePnm(const std::vector<std::uint8_t>& file, std::string* error) {
    auto refuse = [&](const char* why) -> std::optional<Image> {
        fail(error, std::string("PNM: ") + why);
        return std::nullopt;
    };
    // decodeImageFile has already seen at least three bytes and a digit from '1' to '6' here, so
    // the index needs no check.
    char kind = static_cast<char>(file[1]);
    std::size_t at = 2;
    auto skipSpace = [&] {
        while (at < file.size()) {
            // A comment runs up to its newline, which the next round then skips as white space.
            if (file[at] == '#') {
                while (at < file.size() && file[at] != '\n') ++at;
            } else if (std::isspace(file[at])) {
                ++at;
            } else {
                break;
            }
        }
    };
    // Gives -1 when no digit follows or the number passes kMaxImagePixels. Stopping there also
    // keeps the next multiplication by 10 from overflowing.
    auto number = [&]() -> std::int64_t {
        skipSpace();
        std::int64_t value = -1;
        while (at < file.size() && file[at] >= '0' && file[at] <= '9') {
            value = (value < 0 ? 0 : value) * 10 + (file[at++] - '0');
            if (value > kMaxImagePixels) return -1;
        }
        return value;
    };
    bool bitmap = kind == '1' || kind == '4';
    bool colour = kind == '3' || kind == '6';
    bool ascii = kind == '1' || kind == '2' || kind == '3';
    std::int64_t width = number(), height = number();
    // Bitmaps have no maximum in their header; reading one would swallow the first pixels.
    std::int64_t maxValue = bitmap ? 1 : number();
    if (!sizeAcceptable(width, height)) return refuse("impossible size");
    if (maxValue < 1 || maxValue > 255) return refuse("only 8-bit samples are supported");
    if (at >= file.size()) return refuse("no pixel data");
    // Every sample takes at least one bit (raw bitmaps) or one byte: refuse before allocating.
    int channels = colour ? 3 : 1;
    std::uint64_t samples = static_cast<std::uint64_t>(width * height * channels);
    // This lower bound leaves out the padding of raw bitmap rows: 10 by 2 pixels count as 20 bits,
    // 3 bytes, though the rows take 2 bytes each. The exact test for raw data follows once the row
    // size is known.
    if ((bitmap && !ascii ? (samples + 7) / 8 : samples) > file.size() - at) return refuse("truncated");
    Image image = Image::blank(static_cast<int>(width), static_cast<int>(height),
                               colour ? PixelFormat::Bgr24 : PixelFormat::Grey8);
    image.sourceBitsPerPixel = bitmap ? 1 : colour ? 24 : 8;
    // Adding half of maxValue rounds to the nearest step: with a maximum of 15, a sample of 7
    // becomes (1785 + 7) / 15 = 119.
    auto scale = [&](std::int64_t v) { return static_cast<std::uint8_t>((v * 255 + maxValue / 2) / maxValue); };
    if (ascii) {
        for (int y = 0; y < image.height; ++y) {
            std::uint8_t* row = image.row(y);
            for (int x = 0; x < image.width; ++x) {
                for (int c = 0; c < channels; ++c) {
                    std::int64_t v;
                    if (bitmap) {
                        // Plain bitmap digits may stand without spaces, so they are taken one at a
                        // time; number() would read "0110" as a single value.
                        skipSpace();
                        if (at >= file.size() || (file[at] != '0' && file[at] != '1')) return refuse("truncated");
                        v = file[at++] - '0';
                    } else {
                        v = number();
                    }
                    if (v < 0 || v > maxValue) return refuse("truncated or out-of-range sample");
                    // PBM: 1 is black. Colour samples arrive RGB and are stored BGR.
                    row[x * channels + (colour ? 2 - c : 0)] = bitmap ? (v ? 0 : 255) : scale(v);
                }
            }
        }
        return image;
    }
    // skipSpace() would be wrong here, since the first pixel byte may itself have the value of a
    // space or of '#'.
    ++at; // the single white-space character after the header
    // Each raw bitmap row starts on a new byte, so 10 pixels take 2 bytes.
    std::size_t rowBytes = bitmap ? static_cast<std::size_t>((width + 7) / 8) : image.rowBytes();
    if (at + rowBytes * static_cast<std::size_t>(height) > file.size()) return refuse("truncated");
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* src = file.data() + at + rowBytes * static_cast<std::size_t>(y);
        std::uint8_t* row = image.row(y);
        for (int x = 0; x < image.width; ++x) {
            if (bitmap) {
                // The leftmost pixel is the highest bit: x = 10 reads byte 1 shifted right by 5. A
                // set bit is black.
                row[x] = ((src[x / 8] >> (7 - x % 8)) & 1) ? 0 : 255;
            } else if (colour) {
                row[3 * x] = scale(src[3 * x + 2]);
                row[3 * x + 1] = scale(src[3 * x + 1]);
                row[3 * x + 2] = scale(src[3 * x]);
            } else {
                row[x] = scale(src[x]);
            }
        }
    }
    return image;
}

// Samples are written raw with a maximum of 255, so none needs scaling. Grey images become P5
// whatever their source depth, and BGR pixels are turned back to RGB for P6.
std::vector<std::uint8_t> encodePnm(const Image& image) {
    bool colour = image.format == PixelFormat::Bgr24;
    std::string header = std::string(colour ? "P6\n" : "P5\n") + std::to_string(image.width) + " " +
                         std::to_string(image.height) + "\n255\n";
    std::vector<std::uint8_t> out(header.begin(), header.end());
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* row = image.row(y);
        for (int x = 0; x < image.width; ++x) {
            if (colour) {
                out.push_back(row[3 * x + 2]);
                out.push_back(row[3 * x + 1]);
                out.push_back(row[3 * x]);
            } else {
                out.push_back(row[x]);
            }
        }
    }
    return out;
}

std::string lowerExtension(const std::string& path) {
    auto dot = path.find_last_of('.');
    auto slash = path.find_last_of('/');
    // A dot before the last slash belongs to a folder name, so "a.b/page" has no extension. The
    // result leaves out the dot.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string extension = path.substr(dot + 1);
    // tolower is undefined for negative values other than EOF, which a plain char above 0x7F can
    // be; hence the unsigned cast.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

} // namespace

Image Image::blank(int width, int height, PixelFormat format, std::uint8_t value) {
    Image image;
    image.width = width;
    image.height = height;
    image.format = format;
    // Only a starting value: the BMP and PNM decoders and the grey and colour conversions replace
    // it with the depth of the source.
    image.sourceBitsPerPixel = format == PixelFormat::Bgr24 ? 24 : 8;
    // rowBytes() takes no arguments, so the fields describing the image have to be set before this
    // call.
    image.pixels.assign(image.rowBytes() * static_cast<std::size_t>(height), value);
    return image;
}

std::int64_t dibRowBytes(std::int64_t width, int bitsPerPixel) {
    if (width < 0 || bitsPerPixel <= 0) return -1;
    // Dividing the limit instead of multiplying the width finds an overflow of width *
    // bitsPerPixel + 31 before it can happen. Callers see -1 for it, as for a negative width or a
    // depth below 1.
    if (width > (std::numeric_limits<std::int64_t>::max() - 31) / bitsPerPixel) return -1;
    // Rounds up to whole 32-bit words: 10 pixels of 24 bits are 240 bits, 271 / 32 gives 8 words,
    // 32 bytes.
    return (width * bitsPerPixel + 31) / 32 * 4;
}

std::optional<Image> decodeImageFile(const std::uint8_t* data, std::size_t size, std::string* error) {
    if (data == nullptr || size == 0) {
        fail(error, "no image data");
        return std::nullopt;
    }
    // The decoders take a vector, so the caller's bytes are copied once here. Each signature test
    // below checks the size before it looks at the bytes.
    const std::vector<std::uint8_t> bytes(data, data + size);
    if (size >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return decodeBmp(bytes, error);
    if (size >= 8 && std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8) == 0) return decodePng(bytes, error);
    if (size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return decodeJpeg(bytes, error);
    if (size >= 3 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '6') return decodePnm(bytes, error);
    fail(error, "not a BMP, PNG, JPEG or PNM image");
    return std::nullopt;
}

std::optional<Image> readImageFile(const std::string& path, std::string* error) {
    auto file = readWholeFile(path, std::size_t{1} << 31);
    if (!file) {
        fail(error, "cannot read " + path);
        return std::nullopt;
    }
    std::string why;
    auto image = decodeImageFile(file->data(), file->size(), &why);
    // rfind at position 0 tests for a prefix. Only the message about an unknown format gets the
    // path put before it; a decoder's own message is passed on as it is.
    if (!image) fail(error, why.rfind("not a", 0) == 0 ? path + ": " + why : why);
    return image;
}

bool writeImageFile(const Image& image, const std::string& path, ImageFileType type, std::string* error) {
    // The encoders walk the pixels by width and height, so a buffer of another size is turned away
    // before any of them runs.
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != image.rowBytes() * static_cast<std::size_t>(image.height))
        return fail(error, "image has no pixels");
    std::vector<std::uint8_t> bytes;
    switch (type) {
    // PNG and JPEG write the file themselves and return at once; BMP and PNM only fill the byte
    // buffer, which is written after the switch.
    case ImageFileType::Png: return writePng(image, path, error);
    case ImageFileType::Jpeg: return writeJpeg(image, path, error);
    case ImageFileType::Bmp: bytes = DibBitmap::from(image, image.format == PixelFormat::Bgr24 ? 24 : 8).file(); break;
    case ImageFileType::Pnm: bytes = encodePnm(image); break;
    }
    if (!writeWholeFile(path, bytes.data(), bytes.size())) return fail(error, "cannot write " + path);
    return true;
}

std::optional<std::vector<std::uint8_t>> encodeImageFile(const Image& image, ImageFileType type, std::string* error) {
    // The same precondition as for writing to a file, but the result stays in memory and no path
    // is involved.
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != image.rowBytes() * static_cast<std::size_t>(image.height)) {
        fail(error, "image has no pixels");
        return std::nullopt;
    }
    switch (type) {
    case ImageFileType::Bmp: return DibBitmap::from(image, image.format == PixelFormat::Bgr24 ? 24 : 8).file();
    case ImageFileType::Pnm: return encodePnm(image);
    case ImageFileType::Png: return encodePngFast(image, error);
    case ImageFileType::Jpeg: return encodeJpeg(image, error);
    }
    return std::nullopt;
}

bool writeImageFile(const Image& image, const std::string& path, std::string* error) {
    // Chooses the type and hands over to the overload that takes one. An unknown extension fails
    // before the file is touched.
    const std::string extension = lowerExtension(path);
    if (extension == "png") return writeImageFile(image, path, ImageFileType::Png, error);
    if (extension == "jpg" || extension == "jpeg") return writeImageFile(image, path, ImageFileType::Jpeg, error);
    if (extension == "bmp") return writeImageFile(image, path, ImageFileType::Bmp, error);
    if (extension == "pgm" || extension == "ppm" || extension == "pnm") return writeImageFile(image, path, ImageFileType::Pnm, error);
    return fail(error, path + ": unknown image extension (use .bmp, .png, .jpg, .pgm or .ppm)");
}

Image toGrey(const Image& image) {
    if (image.format == PixelFormat::Grey8) return image;
    Image grey = Image::blank(image.width, image.height, PixelFormat::Grey8);
    grey.sourceBitsPerPixel = image.sourceBitsPerPixel;
    // One index runs over the whole buffer, which relies on the rows being packed without padding.
    for (std::size_t i = 0, n = grey.pixels.size(); i < n; ++i) {
        const std::uint8_t* p = image.pixels.data() + 3 * i;
        // The weights for blue, green and red add up to 1000, so white stays 255, and the 500
        // rounds to nearest: pure red gives (76245 + 500) / 1000 = 76.
        grey.pixels[i] = static_cast<std::uint8_t>((114 * p[0] + 587 * p[1] + 299 * p[2] + 500) / 1000);
    }
    return grey;
}

Image toBgr(const Image& image) {
    if (image.format == PixelFormat::Bgr24) return image;
    Image colour = Image::blank(image.width, image.height, PixelFormat::Bgr24);
    colour.sourceBitsPerPixel = image.sourceBitsPerPixel;
    for (std::size_t i = 0, n = image.pixels.size(); i < n; ++i) {
        // Equal blue, green and red show the same grey, so one fill of three bytes does for the
        // pixel.
        std::memset(colour.pixels.data() + 3 * i, image.pixels[i], 3);
    }
    return colour;
}

} // namespace platform
