#include "platform/Image.h"

#include "platform/Dib.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cctype>
#include <csetjmp>
#include <limits>
#include <memory>

#include <jpeglib.h>
#include <png.h>
#include <stb/stb_image.h>

namespace platform {

namespace {

bool fail(std::string* error, std::string message) {
    if (error != nullptr) *error = std::move(message);
    return false;
}

std::uint32_t le16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }
std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
bool sizeAcceptable(std::int64_t width, std::int64_t height) {
    return width > 0 && height > 0 && width <= kMaxImagePixels && height <= kMaxImagePixels &&
           width * height <= kMaxImagePixels;
}

// ---- BMP -------------------------------------------------------------------------------------

// The pixels are decoded by stb_image; only the depth is read from the header here, because the
// tools need to know what the file held (a crop wants 24 bits, a 1-bit page stays 1 bit).
std::optional<Image> decodeBmp(const std::vector<std::uint8_t>& file, std::string* error) {
    auto refuse = [&](const std::string& why) -> std::optional<Image> {
        fail(error, "BMP: " + why);
        return std::nullopt;
    };
    if (file.size() < 54) return refuse("file too short");
    const std::uint8_t* info = file.data() + 14;
    const std::int64_t width = static_cast<std::int32_t>(le32(info + 4));
    const std::int64_t height = static_cast<std::int32_t>(le32(info + 8));
    const int bits = static_cast<int>(le16(info + 14));
    if (!sizeAcceptable(width, height < 0 ? -height : height)) return refuse("impossible size");
    if (file.size() > static_cast<std::size_t>(INT32_MAX)) return refuse("file too large");
    // Uncompressed rows must all be in the file: the decoder would otherwise make up the missing
    // ones, and a header that claims millions of rows would cost that much time and memory.
    // Only uncompressed rows (plain or with bit-field masks) are read; the decoder cannot read
    // run-length or embedded encodings either.
    const std::uint32_t compression = le32(info + 16);
    if (compression != 0 && compression != 3) return refuse("compressed bitmaps are not read");
    {
        const std::uint64_t rowBytes = ((static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(bits) + 31) / 32) * 4;
        const std::uint64_t rows = static_cast<std::uint64_t>(height < 0 ? -height : height);
        const std::uint64_t dataOffset = le32(file.data() + 10);
        if (bits <= 0 || dataOffset + rowBytes * rows > file.size()) return refuse("pixel rows missing");
    }
    int w = 0, h = 0, channels = 0;
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &w, &h, &channels, 3), stbi_image_free);
    if (!pixels) return refuse(stbi_failure_reason() != nullptr ? stbi_failure_reason() : "cannot decode");
    bool grey = bits <= 8;
    const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    for (std::size_t i = 0; grey && i < count; ++i) {
        const stbi_uc* p = pixels.get() + 3 * i;
        grey = p[0] == p[1] && p[0] == p[2];
    }
    Image image = Image::blank(w, h, grey ? PixelFormat::Grey8 : PixelFormat::Bgr24);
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
    char kind = static_cast<char>(file[1]);
    std::size_t at = 2;
    auto skipSpace = [&] {
        while (at < file.size()) {
            if (file[at] == '#') {
                while (at < file.size() && file[at] != '\n') ++at;
            } else if (std::isspace(file[at])) {
                ++at;
            } else {
                break;
            }
        }
    };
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
    std::int64_t maxValue = bitmap ? 1 : number();
    if (!sizeAcceptable(width, height)) return refuse("impossible size");
    if (maxValue < 1 || maxValue > 255) return refuse("only 8-bit samples are supported");
    if (at >= file.size()) return refuse("no pixel data");
    // Every sample takes at least one bit (raw bitmaps) or one byte: refuse before allocating.
    int channels = colour ? 3 : 1;
    std::uint64_t samples = static_cast<std::uint64_t>(width * height * channels);
    if ((bitmap && !ascii ? (samples + 7) / 8 : samples) > file.size() - at) return refuse("truncated");
    Image image = Image::blank(static_cast<int>(width), static_cast<int>(height),
                               colour ? PixelFormat::Bgr24 : PixelFormat::Grey8);
    image.sourceBitsPerPixel = bitmap ? 1 : colour ? 24 : 8;
    auto scale = [&](std::int64_t v) { return static_cast<std::uint8_t>((v * 255 + maxValue / 2) / maxValue); };
    if (ascii) {
        for (int y = 0; y < image.height; ++y) {
            std::uint8_t* row = image.row(y);
            for (int x = 0; x < image.width; ++x) {
                for (int c = 0; c < channels; ++c) {
                    std::int64_t v;
                    if (bitmap) {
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
    ++at; // the single white-space character after the header
    std::size_t rowBytes = bitmap ? static_cast<std::size_t>((width + 7) / 8) : image.rowBytes();
    if (at + rowBytes * static_cast<std::size_t>(height) > file.size()) return refuse("truncated");
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* src = file.data() + at + rowBytes * static_cast<std::size_t>(y);
        std::uint8_t* row = image.row(y);
        for (int x = 0; x < image.width; ++x) {
            if (bitmap) {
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

// ---- PNG (libpng's simplified interface) -----------------------------------------------------

std::optional<Image> decodePng(const std::vector<std::uint8_t>& file, std::string* error) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, file.data(), file.size())) {
        fail(error, std::string("PNG: ") + png.message);
        return std::nullopt;
    }
    if (!sizeAcceptable(png.width, png.height)) {
        png_image_free(&png);
        fail(error, "PNG: impossible size");
        return std::nullopt;
    }
    bool colour = (png.format & PNG_FORMAT_FLAG_COLOR) != 0;
    png.format = colour ? PNG_FORMAT_BGR : PNG_FORMAT_GRAY;
    Image image = Image::blank(static_cast<int>(png.width), static_cast<int>(png.height),
                               colour ? PixelFormat::Bgr24 : PixelFormat::Grey8);
    image.sourceBitsPerPixel = colour ? 24 : 8;
    // Transparent pixels are composed over white, as a viewer shows them.
    png_color white{255, 255, 255};
    if (!png_image_finish_read(&png, &white, image.pixels.data(), 0, nullptr)) {
        fail(error, std::string("PNG: ") + png.message);
        png_image_free(&png);
        return std::nullopt;
    }
    return image;
}

bool writePng(const Image& image, const std::string& path, std::string* error) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = image.format == PixelFormat::Bgr24 ? PNG_FORMAT_BGR : PNG_FORMAT_GRAY;
    if (!png_image_write_to_file(&png, path.c_str(), 0, image.pixels.data(), 0, nullptr))
        return fail(error, std::string("PNG: ") + png.message);
    return true;
}

// ---- JPEG (libjpeg) --------------------------------------------------------------------------

struct JpegErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Written in C style on purpose: libjpeg reports errors by calling this, and it must not return.
// Nothing with a destructor lives between setjmp and the longjmp.
void onJpegError(j_common_ptr info) {
    auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
    info->err->format_message(info, manager->message);
    std::longjmp(manager->jump, 1);
}

bool decodeJpegInto(const std::vector<std::uint8_t>& file, Image& image, char* message) {
    jpeg_decompress_struct info{};
    JpegErrorManager errors{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = onJpegError;
    if (setjmp(errors.jump)) {
        std::memcpy(message, errors.message, sizeof errors.message);
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&info, TRUE);
    bool colour = info.num_components != 1;
    info.out_color_space = colour ? JCS_RGB : JCS_GRAYSCALE;
    if (!sizeAcceptable(info.image_width, info.image_height)) {
        std::strcpy(message, "impossible size");
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_start_decompress(&info);
    image.width = static_cast<int>(info.output_width);
    image.height = static_cast<int>(info.output_height);
    image.format = colour ? PixelFormat::Bgr24 : PixelFormat::Grey8;
    image.sourceBitsPerPixel = colour ? 24 : 8;
    image.pixels.resize(image.rowBytes() * static_cast<std::size_t>(image.height));
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = image.row(static_cast<int>(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    if (colour) {
        for (std::size_t i = 0; i + 2 < image.pixels.size(); i += 3) std::swap(image.pixels[i], image.pixels[i + 2]);
    }
    return true;
}

std::optional<Image> decodeJpeg(const std::vector<std::uint8_t>& file, std::string* error) {
    Image image;
    char message[JMSG_LENGTH_MAX] = {};
    if (!decodeJpegInto(file, image, message)) {
        fail(error, std::string("JPEG: ") + message);
        return std::nullopt;
    }
    return image;
}

// Quality 90 with the standard tables: a scan stays legible and a card side takes about 10 %
// of its bitmap.
bool encodeJpegTo(const Image& image, std::FILE* file, char* message) {
    jpeg_compress_struct info{};
    JpegErrorManager errors{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = onJpegError;
    if (setjmp(errors.jump)) {
        std::memcpy(message, errors.message, sizeof errors.message);
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = static_cast<JDIMENSION>(image.width);
    info.image_height = static_cast<JDIMENSION>(image.height);
    const bool colour = image.format == PixelFormat::Bgr24;
    info.input_components = colour ? 3 : 1;
    info.in_color_space = colour ? JCS_EXT_BGR : JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<std::uint8_t*>(image.row(static_cast<int>(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

bool writeJpeg(const Image& image, const std::string& path, std::string* error) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return fail(error, "cannot write " + path);
    char message[JMSG_LENGTH_MAX] = {};
    const bool encoded = encodeJpegTo(image, file, message);
    const bool closed = std::fclose(file) == 0;
    if (!encoded) return fail(error, std::string("JPEG: ") + message);
    if (!closed) return fail(error, "cannot write " + path);
    return true;
}

std::string lowerExtension(const std::string& path) {
    auto dot = path.find_last_of('.');
    auto slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string extension = path.substr(dot + 1);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

} // namespace

Image Image::blank(int width, int height, PixelFormat format, std::uint8_t value) {
    Image image;
    image.width = width;
    image.height = height;
    image.format = format;
    image.sourceBitsPerPixel = format == PixelFormat::Bgr24 ? 24 : 8;
    image.pixels.assign(image.rowBytes() * static_cast<std::size_t>(height), value);
    return image;
}

std::int64_t dibRowBytes(std::int64_t width, int bitsPerPixel) {
    if (width < 0 || bitsPerPixel <= 0) return -1;
    if (width > (std::numeric_limits<std::int64_t>::max() - 31) / bitsPerPixel) return -1;
    return (width * bitsPerPixel + 31) / 32 * 4;
}

std::optional<Image> decodeImageFile(const std::uint8_t* data, std::size_t size, std::string* error) {
    if (data == nullptr || size == 0) {
        fail(error, "no image data");
        return std::nullopt;
    }
    const std::vector<std::uint8_t> bytes(data, data + size);
    if (size >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return decodeBmp(bytes, error);
    if (size >= 8 && png_sig_cmp(bytes.data(), 0, 8) == 0) return decodePng(bytes, error);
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
    if (!image) fail(error, why.rfind("not a", 0) == 0 ? path + ": " + why : why);
    return image;
}

bool writeImageFile(const Image& image, const std::string& path, ImageFileType type, std::string* error) {
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != image.rowBytes() * static_cast<std::size_t>(image.height))
        return fail(error, "image has no pixels");
    std::vector<std::uint8_t> bytes;
    switch (type) {
    case ImageFileType::Png: return writePng(image, path, error);
    case ImageFileType::Jpeg: return writeJpeg(image, path, error);
    case ImageFileType::Bmp: bytes = DibBitmap::from(image, image.format == PixelFormat::Bgr24 ? 24 : 8).file(); break;
    case ImageFileType::Pnm: bytes = encodePnm(image); break;
    }
    if (!writeWholeFile(path, bytes.data(), bytes.size())) return fail(error, "cannot write " + path);
    return true;
}

std::optional<std::vector<std::uint8_t>> encodeImageFile(const Image& image, ImageFileType type, std::string* error) {
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != image.rowBytes() * static_cast<std::size_t>(image.height)) {
        fail(error, "image has no pixels");
        return std::nullopt;
    }
    switch (type) {
    case ImageFileType::Bmp: return DibBitmap::from(image, image.format == PixelFormat::Bgr24 ? 24 : 8).file();
    case ImageFileType::Pnm: return encodePnm(image);
    case ImageFileType::Png: {
        png_image png{};
        png.version = PNG_IMAGE_VERSION;
        png.width = static_cast<png_uint_32>(image.width);
        png.height = static_cast<png_uint_32>(image.height);
        png.format = image.format == PixelFormat::Bgr24 ? PNG_FORMAT_BGR : PNG_FORMAT_GRAY;
        // Images encoded in memory are sent at once: speed before size (a noisy 300 dpi card scan takes
        // about a second at the default compression, a fifth of that this way).
        png.flags = PNG_IMAGE_FLAG_FAST;
        // The first call measures, the second writes.
        png_alloc_size_t size = 0;
        if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.pixels.data(), 0, nullptr)) {
            fail(error, std::string("PNG: ") + png.message);
            return std::nullopt;
        }
        std::vector<std::uint8_t> bytes(size);
        if (!png_image_write_to_memory(&png, bytes.data(), &size, 0, image.pixels.data(), 0, nullptr)) {
            fail(error, std::string("PNG: ") + png.message);
            return std::nullopt;
        }
        bytes.resize(size);
        return bytes;
    }
    case ImageFileType::Jpeg: {
        char* buffer = nullptr;
        std::size_t size = 0;
        std::FILE* stream = open_memstream(&buffer, &size);
        if (stream == nullptr) {
            fail(error, "JPEG: no memory stream");
            return std::nullopt;
        }
        char message[JMSG_LENGTH_MAX] = {};
        const bool encoded = encodeJpegTo(image, stream, message);
        const bool closed = std::fclose(stream) == 0;
        std::optional<std::vector<std::uint8_t>> bytes;
        if (encoded && closed) bytes.emplace(buffer, buffer + size);
        std::free(buffer);
        if (!bytes) fail(error, std::string("JPEG: ") + message);
        return bytes;
    }
    }
    return std::nullopt;
}

bool writeImageFile(const Image& image, const std::string& path, std::string* error) {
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
    for (std::size_t i = 0, n = grey.pixels.size(); i < n; ++i) {
        const std::uint8_t* p = image.pixels.data() + 3 * i;
        grey.pixels[i] = static_cast<std::uint8_t>((114 * p[0] + 587 * p[1] + 299 * p[2] + 500) / 1000);
    }
    return grey;
}

Image toBgr(const Image& image) {
    if (image.format == PixelFormat::Bgr24) return image;
    Image colour = Image::blank(image.width, image.height, PixelFormat::Bgr24);
    colour.sourceBitsPerPixel = image.sourceBitsPerPixel;
    for (std::size_t i = 0, n = image.pixels.size(); i < n; ++i) {
        std::memset(colour.pixels.data() + 3 * i, image.pixels[i], 3);
    }
    return colour;
}

} // namespace platform
