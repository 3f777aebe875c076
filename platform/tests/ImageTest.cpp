/*
 * Checks reading, writing and converting images, through files and in memory, with pictures whose
 * pixels are computed so that each expected byte is known. Lossless formats must return identical
 * pixels; JPEG is allowed a small difference per byte. Stored PNG files are compared with
 * formulas, which holds the decoders of different platforms to the same result. Damaged or
 * unsupported input must give no image, and mostly an error text as well. The last tests cover the
 * row length of bitmaps and the conversions between grey and colour.
 */
#include "platform/Image.h"

#include "platform/Dib.h"
#include "platform/FileSystem.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>

using namespace platform;
using testing_support::TempFolder;

namespace {

// The bytes run 3, 10, 17 and so on, modulo 256: byte 36 is 255 and byte 37 is 6. As 7 has no
// factor in common with 256, a value returns only after 256 bytes, so in the small images used
// here shifted rows or swapped channels show up.
Image gradient(PixelFormat format, int width, int height) {
    Image image = Image::blank(width, height, format);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return image;
}

// The parameter pairs a file extension with the pixel format to write and to expect back.
class ImageRoundTrip : public testing::TestWithParam<std::tuple<const char*, PixelFormat>> {};

TEST_P(ImageRoundTrip, WritesAndReadsBackExactly) {
    auto [extension, format] = GetParam();
    TempFolder folder;
    // Odd widths exercise the padding of bitmap rows.
    Image original = gradient(format, 13, 5);
    std::string path = folder.file(std::string("image.") + extension);
    std::string error;
    // The extension in the path is what selects the file type here; no type is passed.
    ASSERT_TRUE(writeImageFile(original, path, &error)) << error;
    auto read = readImageFile(path, &error);
    ASSERT_TRUE(read.has_value()) << error;
    EXPECT_EQ(read->width, 13);
    EXPECT_EQ(read->height, 5);
    EXPECT_EQ(read->format, format);
    EXPECT_EQ(read->pixels, original.pixels);
}

// PGM is paired with grey and PPM with colour, the one format each can hold. JPEG is not in the
// list because this test demands identical pixels.
INSTANTIATE_TEST_SUITE_P(Formats, ImageRoundTrip,
                         testing::Values(std::make_tuple("bmp", PixelFormat::Grey8),
                                         std::make_tuple("bmp", PixelFormat::Bgr24),
                                         std::make_tuple("png", PixelFormat::Grey8),
                                         std::make_tuple("png", PixelFormat::Bgr24),
                                         std::make_tuple("pgm", PixelFormat::Grey8),
                                         std::make_tuple("ppm", PixelFormat::Bgr24)));

TEST(ImageFile, ReadsPlainAndRawBitmapsWithInkAsBlack) {
    TempFolder folder;
    std::string plain = folder.file("a.pbm");
    // In a PBM file 1 is ink, so the first row "1 0 1" reads as 0, 255, 0. The comment line must
    // be skipped.
    const std::string text = "P1\n# comment\n3 2\n1 0 1\n0 1 0\n";
    writeWholeFile(plain, text.data(), text.size());
    auto image = readImageFile(plain);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->pixels, (std::vector<std::uint8_t>{0, 255, 0, 255, 0, 255}));
    EXPECT_EQ(image->sourceBitsPerPixel, 1);

    std::string raw = folder.file("b.pbm");
    // Eight pixels to a byte, the first in the highest bit, and each row starts a new byte: A0 is
    // 1010 0000, whose top three bits are 101, and 40 is 0100 0000, which gives 010. The other
    // bits are padding. These are the same pixels as in the plain file.
    const char bytes[] = "P4\n3 2\n\xA0\x40";
    // Less one, so that the zero ending the literal does not get into the file.
    writeWholeFile(raw, bytes, sizeof bytes - 1);
    image = readImageFile(raw);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->pixels, (std::vector<std::uint8_t>{0, 255, 0, 255, 0, 255}));
}

TEST(ImageFile, RefusesBrokenFiles) {
    TempFolder folder;
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The truncated file promises 4 x 4 = 16 bytes and has 2. The huge one claims nearly 10^16
    // pixels, which must be refused rather than allocated. The deep one has both bytes of its
    // single 16-bit sample, so it is the depth that is refused, not a lack of data.
    const Case cases[] = {
        {"empty", ""},
        {"text", "hello world"},
        {"truncated-pgm", "P5\n4 4\n255\nab"},
        {"huge-pgm", "P5\n99999999 99999999\n255\n"},
        {"deep-pgm", "P5\n1 1\n65535\n\x01\x02"},
        {"short-bmp", "BM\x10\x00"},
    };
    for (const auto& c : cases) {
        std::string path = folder.file(c.name);
        writeWholeFile(path, c.bytes.data(), c.bytes.size());
        std::string error;
        EXPECT_FALSE(readImageFile(path, &error).has_value()) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
    EXPECT_FALSE(readImageFile(folder.file("missing.png")).has_value());
}

TEST(ImageFile, ReadsBitmapsOfEveryDepthWithTheirDepth) {
    TempFolder folder;
    Image grey = Image::blank(13, 5, PixelFormat::Grey8);
    // Only black and white, so that one bit a pixel can hold the picture without loss and a single
    // expectation serves all three depths. The width of 13 is no multiple of 3, so the pattern
    // shifts from row to row: black starts at x = 0 in the first row and x = 2 in the second.
    for (std::size_t i = 0; i < grey.pixels.size(); ++i) grey.pixels[i] = (i % 3 == 0) ? 0 : 255;
    for (int bits : {1, 8, 24}) {
        const auto file = DibBitmap::from(grey, bits).file();
        const std::string path = folder.file("depth" + std::to_string(bits) + ".bmp");
        ASSERT_TRUE(writeWholeFile(path, file.data(), file.size()));
        std::string error;
        auto read = readImageFile(path, &error);
        ASSERT_TRUE(read.has_value()) << bits << ": " << error;
        EXPECT_EQ(read->sourceBitsPerPixel, bits);
        EXPECT_EQ(toGrey(*read).pixels, grey.pixels) << bits;
    }
}

// JPEG is lossy: a smooth image comes back close to what was written, in its own format, whether
// the type comes from the extension or is given.
void expectJpegKeepsSmoothImageClose(PixelFormat format) {
    TempFolder folder;
    Image smooth = Image::blank(40, 24, format);
    // Values run from 60 to at most 60 + 2 x 23 + 119 / 3 = 145 in colour, far from 0 and 255, and
    // change slowly, which is what JPEG keeps well.
    for (int y = 0; y < smooth.height; ++y)
        for (std::size_t x = 0; x < smooth.rowBytes(); ++x) smooth.row(y)[x] = static_cast<std::uint8_t>(60 + 2 * y + x / 3);
    for (const char* name : {"by-extension.jpg", "by-type.bin"}) {
        const std::string path = folder.file(name);
        std::string error;
        const bool written = std::string(name).ends_with(".jpg") ? writeImageFile(smooth, path, &error)
                                                                  : writeImageFile(smooth, path, ImageFileType::Jpeg, &error);
        ASSERT_TRUE(written) << error;
        auto read = readImageFile(path, &error);
        ASSERT_TRUE(read.has_value()) << error;
        ASSERT_EQ(read->format, format);
        // The loop below indexes both buffers with one counter, so the sizes must agree first.
        ASSERT_EQ(read->pixels.size(), smooth.pixels.size());
        int worst = 0;
        for (std::size_t i = 0; i < smooth.pixels.size(); ++i) worst = std::max(worst, std::abs(read->pixels[i] - smooth.pixels[i]));
        // The limit holds for the worst single byte, not for an average.
        EXPECT_LE(worst, 6) << name;
    }
}

TEST(ImageFile, JpegKeepsSmoothColourImagesClose) { expectJpegKeepsSmoothImageClose(PixelFormat::Bgr24); }

TEST(ImageFile, JpegKeepsSmoothGreyImagesClose) {
#if defined(_WIN32)
    // The skip returns from the test. A file of three components is decoded as Bgr24 on Windows,
    // so the check that the format is kept could not hold for grey.
    GTEST_SKIP() << "stb_image_write writes grey images as three-component JPEG files";
#endif
    expectJpegKeepsSmoothImageClose(PixelFormat::Grey8);
}

// PNG files of each 8-bit kind without transparency, 37 x 11 pixels, drawn by formulas: every
// decoder (libpng on Linux, stb on Windows) must give exactly these pixels. (16-bit and
// transparent files are not alike: libpng turns 16-bit values into sRGB and composes alpha in
// linear light, stb takes the high byte and composes as stored.)
struct PngCase {
    // The expected pixel comes from a plain function pointer, so the lambdas in the table must not
    // capture anything.
    const char* file;
    PixelFormat format;
    std::array<std::uint8_t, 3> (*pixel)(int x, int y); // blue, green, red (grey: all three)
};

// The value is repeated three times so that the comparison can index by channel for grey and
// colour alike; a grey image uses only the first.
std::array<std::uint8_t, 3> grey(int value) {
    const auto v = static_cast<std::uint8_t>(value);
    return {v, v, v};
}

// Examples: in grey8.png pixel (36, 10) is (252 + 130) mod 256 = 126. In grey1.png byte 1 of row 1
// is 37 + 11 = 48, or 0011 0000, so x = 9 (bit 6) is black and x = 10 (bit 5) is white.
const PngCase kPngCases[] = {
    {"grey8.png", PixelFormat::Grey8, [](int x, int y) { return grey((x * 7 + y * 13) % 256); }},
    // One bit a pixel: byte x / 8 of row y is (x / 8 x 37 + y x 11) mod 256, first pixel in bit 7.
    {"grey1.png", PixelFormat::Grey8,
     [](int x, int y) { return grey((((x / 8) * 37 + y * 11) % 256 >> (7 - x % 8)) & 1 ? 255 : 0); }},
    // Four-bit palette indices x mod 16; entry i is red 16 i, green 255 - 16 i, blue 40 i mod 256.
    {"palette4.png", PixelFormat::Bgr24,
     [](int x, int) {
         // For x = 7 this gives blue 280 mod 256 = 24, green 143 and red 112. Only blue can pass
         // 255; at the last index, 15, red is 240 and green 15.
         const int i = x % 16;
         return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(i * 40 % 256), static_cast<std::uint8_t>(255 - 16 * i),
                                            static_cast<std::uint8_t>(16 * i)};
     }},
    {"rgb8.png", PixelFormat::Bgr24,
     [](int x, int y) {
         // Pixel (36, 10) is blue 360 mod 256 = 104, green 200, red 324 mod 256 = 68. The order in
         // the array is blue first, as in the image's memory.
         return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(x * y % 256), static_cast<std::uint8_t>(y * 20 % 256),
                                            static_cast<std::uint8_t>(x * 9 % 256)};
     }},
};

TEST(ImageFile, PngFilesOfEveryEightBitKindGiveTheirExactPixels) {
    // The variable must name the root of the source tree, where the stored PNG files are found;
    // without it the test fails rather than skips.
    const char* source = std::getenv("CARDSCAN_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    for (const PngCase& c : kPngCases) {
        std::string error;
        const auto image = readImageFile(std::string(source) + "/platform/tests/data/" + c.file, &error);
        ASSERT_TRUE(image.has_value()) << c.file << ": " << error;
        ASSERT_EQ(image->width, 37) << c.file;
        ASSERT_EQ(image->height, 11) << c.file;
        ASSERT_EQ(image->format, c.format) << c.file;
        // Counted rather than checked one by one: a wrong decoder gives one failure per file
        // instead of up to 37 x 11 x 3 = 1221.
        int wrong = 0;
        for (int y = 0; y < image->height; ++y) {
            for (int x = 0; x < image->width; ++x) {
                const auto expected = c.pixel(x, y);
                const std::uint8_t* at = image->row(y) + x * image->channels();
                for (int k = 0; k < image->channels(); ++k) wrong += at[k] != expected[static_cast<std::size_t>(k)];
            }
        }
        EXPECT_EQ(wrong, 0) << c.file;
    }
}

TEST(ImageFile, DecodesFromMemoryAsFromAFile) {
    const Image original = gradient(PixelFormat::Bgr24, 13, 5);
    const auto file = DibBitmap::from(original).file();
    auto decoded = decodeImageFile(file.data(), file.size());
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->pixels, original.pixels);
    std::string error;
    // Twenty bytes end inside the bitmap's headers, before any pixel.
    EXPECT_FALSE(decodeImageFile(file.data(), 20, &error).has_value());
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(decodeImageFile(nullptr, 100).has_value());
}

TEST(ImageFile, EncodesInMemoryAsOnDisk) {
    TempFolder folder;
    const Image original = gradient(PixelFormat::Bgr24, 13, 5);
    for (auto type : {ImageFileType::Bmp, ImageFileType::Png, ImageFileType::Jpeg, ImageFileType::Pnm}) {
        SCOPED_TRACE(static_cast<int>(type));
        std::string error;
        const auto bytes = encodeImageFile(original, type, &error);
        ASSERT_TRUE(bytes.has_value()) << error;
        // The name has no extension, so the type passed in decides. The same file is written again
        // for each type.
        const std::string path = folder.file("image");
        ASSERT_TRUE(writeImageFile(original, path, type, &error)) << error;
        if (type == ImageFileType::Png) {
            // Compressed for speed: other bytes, the same pixels.
            const auto decoded = decodeImageFile(bytes->data(), bytes->size());
            ASSERT_TRUE(decoded.has_value());
            EXPECT_EQ(decoded->pixels, original.pixels);
        } else {
            EXPECT_EQ(*bytes, readWholeFile(path).value());
        }
    }
    // An image with nothing set must be refused by the encoder.
    EXPECT_FALSE(encodeImageFile(Image{}, ImageFileType::Png).has_value());
}

TEST(ImageFile, BitmapsWhoseRowsAreNotInTheFileAreRefused) {
    const Image original = gradient(PixelFormat::Bgr24, 13, 5);
    const auto file = DibBitmap::from(original).file();
    struct Case {
        const char* name;
        std::size_t offset;  // a little-endian 32-bit field of the headers
        std::uint32_t value;
    } cases[] = {
        {"a row short", 0, 0},                       // the file cut by one row below
        {"millions of columns claimed", 18, 2097238}, // width
        {"run-length encoded", 30, 1},                // compression
        {"unknown compression", 30, 0xFF000000u},
    };
    // Each case damages its own fresh copy of a valid bitmap, so exactly one thing is wrong with
    // it.
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes = file;
        // A row of 13 pixels takes 39 bytes, padded to 40, so this removes exactly the last row.
        // Offset 0 only marks this case; the others overwrite four bytes, lowest first.
        if (c.offset == 0) bytes.resize(bytes.size() - 40);
        else for (int i = 0; i < 4; ++i) bytes[c.offset + i] = static_cast<std::uint8_t>(c.value >> (8 * i));
        std::string error;
        EXPECT_FALSE(decodeImageFile(bytes.data(), bytes.size(), &error).has_value()) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
}

TEST(ImageFile, UnknownExtensionIsRefused) {
    TempFolder folder;
    std::string error;
    EXPECT_FALSE(writeImageFile(gradient(PixelFormat::Grey8, 2, 2), folder.file("x.tiff"), &error));
    // The message must name the extension, which shows that the refusal came from there and not
    // from a failed write.
    EXPECT_NE(error.find("extension"), std::string::npos);
}

// Rows end on a four-byte boundary: 13 pixels of 24 bits are 39 bytes, so 40, and 33 pixels of one
// bit need 5 bytes, so 8. A negative width, or one whose bit count does not fit in 64 bits, gives
// -1 rather than a wrapped length.
TEST(Dib, RowBytesArePaddedToFourBytes) {
    EXPECT_EQ(dibRowBytes(1, 24), 4);
    EXPECT_EQ(dibRowBytes(13, 24), 40);
    EXPECT_EQ(dibRowBytes(13, 8), 16);
    EXPECT_EQ(dibRowBytes(33, 1), 8);
    EXPECT_EQ(dibRowBytes(0, 24), 0);
    EXPECT_EQ(dibRowBytes(-1, 24), -1);
    EXPECT_EQ(dibRowBytes(INT64_MAX / 2, 24), -1);
}

TEST(Image, GreyAndColourConversions) {
    Image colour = Image::blank(1, 1, PixelFormat::Bgr24);
    colour.pixels = {0, 0, 255}; // pure red
    // Red counts for 0.299 in the usual luminance formula: 255 x 0.299 = 76.2, so 76. Reading the
    // bytes as RGB would weigh this pixel as blue and give a much darker grey.
    EXPECT_EQ(toGrey(colour).pixels[0], 76);
    EXPECT_EQ(toBgr(toGrey(colour)).pixels, (std::vector<std::uint8_t>{76, 76, 76}));
}

} // namespace
