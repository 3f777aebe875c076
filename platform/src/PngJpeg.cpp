// PNG and JPEG files through libpng and libjpeg (Linux); see ImageCodecs.h.
#include "ImageCodecs.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

namespace platform::image_codecs {

// ---- PNG (libpng's simplified interface) -----------------------------------------------------

std::optional<Image> decodePng(const std::vector<std::uint8_t>& file, std::string* error) {
    // Reading takes two calls: the first parses the header and fills in width, height and format,
    // the second decodes into a buffer allocated in between. The version must be set before
    // either.
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, file.data(), file.size())) {
        fail(error, std::string("PNG: ") + png.message);
        return std::nullopt;
    }
    // Checked before Image::blank allocates, because the header alone decides how much memory
    // would be requested. Leaving here must also free the state the first call left in png.
    if (!sizeAcceptable(png.width, png.height)) {
        png_image_free(&png);
        fail(error, "PNG: impossible size");
        return std::nullopt;
    }
    bool colour = (png.format & PNG_FORMAT_FLAG_COLOR) != 0;
    // Changing the format between the two calls makes libpng convert: palette, 16-bit and alpha
    // files all come out as 8-bit BGR or grey.
    png.format = colour ? PNG_FORMAT_BGR : PNG_FORMAT_GRAY;
    Image image = Image::blank(static_cast<int>(png.width), static_cast<int>(png.height),
                               colour ? PixelFormat::Bgr24 : PixelFormat::Grey8);
    image.sourceBitsPerPixel = colour ? 24 : 8;
    // Transparent pixels are composed over white, as a viewer shows them.
    png_color white{255, 255, 255};
    // Stride 0 means rows packed without padding, so a colour row of 5 pixels must take exactly 15
    // bytes in the image, a grey one 5.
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
    // The first 0 asks for no reduction from 16 bits, as the samples have 8 already; the second
    // lets libpng derive the row length from width and format.
    if (!png_image_write_to_file(&png, path.c_str(), 0, image.pixels.data(), 0, nullptr))
        return fail(error, std::string("PNG: ") + png.message);
    return true;
}

// ---- JPEG (libjpeg) --------------------------------------------------------------------------

struct JpegErrorManager {
    // Must stay the first member: onJpegError gets a pointer to this base and casts it to the
    // whole structure.
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Written in C style on purpose: libjpeg reports errors by calling this, and it must not return.
// Nothing with a destructor lives between setjmp and the longjmp.
void onJpegError(j_common_ptr info) {
    auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
    // The text is formatted before the jump, while info still holds the error's code and
    // parameters; the setjmp branch destroys info afterwards.
    info->err->format_message(info, manager->message);
    std::longjmp(manager->jump, 1);
}

// Keeps the region that longjmp may leave apart from the string work in decodeJpeg. On failure the
// message buffer receives JMSG_LENGTH_MAX bytes, so it must be at least that large, and the image
// may be partly filled; decodeJpeg then drops it.
bool decodeJpegInto(const std::vector<std::uint8_t>& file, Image& image, char* message) {
    jpeg_decompress_struct info{};
    JpegErrorManager errors{};
    // jpeg_std_error fills in the whole base, including its own error_exit that ends the process,
    // so the replacement has to be installed after it.
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = onJpegError;
    // setjmp returns 0 at first and 1 when onJpegError jumps back. It comes before
    // jpeg_create_decompress because that call can fail too; info starts zeroed, so destroying it
    // is valid even then.
    if (setjmp(errors.jump)) {
        std::memcpy(message, errors.message, sizeof errors.message);
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&info, TRUE);
    bool colour = info.num_components != 1;
    // Output settings belong between reading the header, which sets defaults, and starting the
    // decompression, which fixes them.
    info.out_color_space = colour ? JCS_RGB : JCS_GRAYSCALE;
    if (!sizeAcceptable(info.image_width, info.image_height)) {
        std::strcpy(message, "impossible size");
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_start_decompress(&info);
    // The output sizes are valid only once jpeg_start_decompress has run, so the pixels are
    // allocated here.
    image.width = static_cast<int>(info.output_width);
    image.height = static_cast<int>(info.output_height);
    image.format = colour ? PixelFormat::Bgr24 : PixelFormat::Grey8;
    image.sourceBitsPerPixel = colour ? 24 : 8;
    image.pixels.resize(image.rowBytes() * static_cast<std::size_t>(image.height));
    // jpeg_read_scanlines advances output_scanline itself; each pass decodes one row straight into
    // its place in the image.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = image.row(static_cast<int>(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    // libjpeg delivered RGB, so the outer bytes of each pixel change places: 10 20 30 becomes 30
    // 20 10. The single pass over the buffer relies on rows without padding.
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
    // JCS_EXT_BGR, an extension of libjpeg-turbo, takes the rows in BGR order, so no swapped copy
    // is needed.
    info.in_color_space = colour ? JCS_EXT_BGR : JCS_GRAYSCALE;
    // The defaults depend on in_color_space, which must be set first, and they would overwrite a
    // quality chosen earlier.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // The row type of libjpeg is not const, but compression only reads the samples.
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
    // The file is closed whether or not encoding worked. Buffered bytes may reach the disk only
    // now, so a full disk can show up here first.
    const bool closed = std::fclose(file) == 0;
    if (!encoded) return fail(error, std::string("JPEG: ") + message);
    if (!closed) return fail(error, "cannot write " + path);
    return true;
}

std::optional<std::vector<std::uint8_t>> encodePngFast(const Image& image, std::string* error) {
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
    // size went in as the capacity and came back as the bytes written, so the vector is cut to
    // that.
    bytes.resize(size);
    return bytes;
}

std::optional<std::vector<std::uint8_t>> encodeJpeg(const Image& image, std::string* error) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* stream = open_memstream(&buffer, &size);
    if (stream == nullptr) {
        fail(error, "JPEG: no memory stream");
        return std::nullopt;
    }
    char message[JMSG_LENGTH_MAX] = {};
    const bool encoded = encodeJpegTo(image, stream, message);
    // buffer and size are dependable only after a flush or close, so the stream is closed before
    // they are read. The buffer then belongs to this function, which frees it on success and
    // failure alike.
    const bool closed = std::fclose(stream) == 0;
    std::optional<std::vector<std::uint8_t>> bytes;
    if (encoded && closed) bytes.emplace(buffer, buffer + size);
    std::free(buffer);
    if (!bytes) fail(error, std::string("JPEG: ") + message);
    return bytes;
}

} // namespace platform::image_codecs
