// PNG and JPEG files through stb_image and stb_image_write (Windows); see ImageCodecs.h. PNG is
// lossless, so a PNG reads as the same pixels as with libpng; JPEG decoders may differ by a grey
// level here and there, and the files written differ in their bytes from libpng's and libjpeg's.
#include "../ImageCodecs.h"

#include <climits>
#include <cstring>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

namespace platform::image_codecs {

namespace {

// Grey for a file of one or two channels (grey, grey with alpha), else BGR; alpha is composed
// over white, as a viewer shows it.
std::optional<Image> decodeWithStb(const std::vector<std::uint8_t>& file, const char* kind, std::string* error) {
    if (file.size() > static_cast<std::size_t>(INT_MAX)) {
        fail(error, std::string(kind) + ": file too large");
        return std::nullopt;
    }
    int width = 0, height = 0, channels = 0;
    const auto size = static_cast<int>(file.size());
    if (!stbi_info_from_memory(file.data(), size, &width, &height, &channels) || !sizeAcceptable(width, height)) {
        fail(error, std::string(kind) + (stbi_failure_reason() != nullptr ? std::string(": ") + stbi_failure_reason()
                                                                          : std::string(": impossible size")));
        return std::nullopt;
    }
    const bool colour = channels >= 3;
    const int wanted = colour ? 4 : 2;
    stbi_uc* pixels = stbi_load_from_memory(file.data(), size, &width, &height, &channels, wanted);
    if (pixels == nullptr) {
        fail(error, std::string(kind) + ": " + stbi_failure_reason());
        return std::nullopt;
    }
    Image image = Image::blank(width, height, colour ? PixelFormat::Bgr24 : PixelFormat::Grey8);
    image.sourceBitsPerPixel = colour ? 24 : 8;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // Over white: value x alpha + 255 x (255 - alpha), divided by 255 and rounded.
    auto over = [](unsigned value, unsigned alpha) {
        return static_cast<std::uint8_t>((value * alpha + 255u * (255u - alpha) + 127u) / 255u);
    };
    for (std::size_t i = 0; i < count; ++i) {
        const stbi_uc* p = pixels + i * static_cast<std::size_t>(wanted);
        if (colour) {
            image.pixels[3 * i] = over(p[2], p[3]);
            image.pixels[3 * i + 1] = over(p[1], p[3]);
            image.pixels[3 * i + 2] = over(p[0], p[3]);
        } else {
            image.pixels[i] = over(p[0], p[1]);
        }
    }
    stbi_image_free(pixels);
    return image;
}

void appendBytes(void* context, void* data, int size) {
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(context);
    bytes->insert(bytes->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
}

// stb writes RGB: the bitmap order is turned around first.
std::vector<std::uint8_t> rgbPixels(const Image& image) {
    std::vector<std::uint8_t> rgb = image.pixels;
    if (image.format == PixelFormat::Bgr24) {
        for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) std::swap(rgb[i], rgb[i + 2]);
    }
    return rgb;
}

std::optional<std::vector<std::uint8_t>> encode(const Image& image, bool png, std::string* error) {
    const std::vector<std::uint8_t> rgb = rgbPixels(image);
    std::vector<std::uint8_t> bytes;
    const int ok = png ? stbi_write_png_to_func(appendBytes, &bytes, image.width, image.height, image.channels(),
                                                rgb.data(), static_cast<int>(image.rowBytes()))
                       : stbi_write_jpg_to_func(appendBytes, &bytes, image.width, image.height, image.channels(),
                                                rgb.data(), 90);
    if (!ok) {
        fail(error, png ? "PNG: cannot encode" : "JPEG: cannot encode");
        return std::nullopt;
    }
    return bytes;
}

bool writeFile(const Image& image, bool png, const std::string& path, std::string* error) {
    auto bytes = encode(image, png, error);
    if (!bytes) return false;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return fail(error, "cannot write " + path);
    const bool written = std::fwrite(bytes->data(), 1, bytes->size(), file) == bytes->size();
    if (std::fclose(file) != 0 || !written) return fail(error, "cannot write " + path);
    return true;
}

} // namespace

std::optional<Image> decodePng(const std::vector<std::uint8_t>& file, std::string* error) {
    return decodeWithStb(file, "PNG", error);
}

std::optional<Image> decodeJpeg(const std::vector<std::uint8_t>& file, std::string* error) {
    return decodeWithStb(file, "JPEG", error);
}

bool writePng(const Image& image, const std::string& path, std::string* error) { return writeFile(image, true, path, error); }
bool writeJpeg(const Image& image, const std::string& path, std::string* error) { return writeFile(image, false, path, error); }

std::optional<std::vector<std::uint8_t>> encodePngFast(const Image& image, std::string* error) {
    return encode(image, true, error);
}

std::optional<std::vector<std::uint8_t>> encodeJpeg(const Image& image, std::string* error) {
    return encode(image, false, error);
}

} // namespace platform::image_codecs
