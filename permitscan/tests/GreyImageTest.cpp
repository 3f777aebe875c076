// The grey copy of a host bitmap (1, 8 and 24 bits), its block and headers, the descriptor checks,
// and region extraction with its strict bounds and bottom-up row order.

#include "GreyImage.h"
#include "TestImages.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <vector>

using namespace permitscan;
using permitscan_testing::get32;
using permitscan_testing::GreyBuffer;
using permitscan_testing::HostBitmap;
using permitscan_testing::put16;
using permitscan_testing::put32;

namespace {

// The copy's pixel at column x, row y counted from the top.
std::uint8_t copied(const GreyCopy& copy, int x, int y) {
    // Rows are stored bottom-up, so the top row is the last one in memory. In the 11 x 3 copy of
    // the first test, with 12 bytes a row, pixel (5, 0) lies at 12 x 2 + 5 = 29.
    const DibInfo& info = copy.info();
    return copy.descriptor().bits[info.rowBytes * static_cast<std::size_t>(info.height - 1 - y) + static_cast<std::size_t>(x)];
}

// --- 1-bit sources: by the bits alone, whatever the palette says ---

struct OneBitCase {
    // Becomes the suffix of the test's name, where GoogleTest accepts only letters, digits and
    // underscores, and it must be unique within the suite.
    const char* name;
    std::uint8_t palette[8]; // two entries, blue green red reserved
};

class OneBitCopy : public testing::TestWithParam<OneBitCase> {};

// Runs once for each palette with the same expected pixels, so a conversion that looked its values
// up in the palette would fail for at least the reversed one.
TEST_P(OneBitCopy, SetBitsBecome255AndClearBits0) {
    // 11 pixels a row (two bytes and padding), 3 rows; the pattern differs per row.
    const std::vector<std::vector<int>> rows = {{1, 0, 1, 1, 0, 0, 0, 1, 1, 0, 1},
                                                {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
                                                {1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 0}};
    // 11 bits are rounded up to a whole 32-bit word, so a stored row has 4 bytes: 8 pixels in the
    // first, 3 in the second, and two bytes of padding.
    HostBitmap bitmap = HostBitmap::blank(11, 3, 1);
    std::memcpy(bitmap.palette.data(), GetParam().palette, 8);
    for (int y = 0; y < 3; ++y) {
        // The pattern is written down from the top row, the bitmap stores the bottom row first:
        // row 0 of the pattern goes to stored row 2.
        std::uint8_t* stored = bitmap.bits.data() + bitmap.rowBytes() * static_cast<std::size_t>(2 - y);
        // The leftmost pixel is the highest bit of its byte. Pixel 10 falls in byte 1 under the
        // mask 0x80 >> 2 = 0x20.
        for (int x = 0; x < 11; ++x)
            if (rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)])
                stored[x / 8] = static_cast<std::uint8_t>(stored[x / 8] | (0x80 >> (x % 8)));
        // Pixels 8 to 10 take the top three bits of this byte (0xE0), so 0x1F sets exactly the
        // five unused ones. Were they taken for pixels, 255 would turn up in the copy's padding,
        // which is checked below.
        stored[1] |= 0x1F; // bits beyond the last pixel are not pixels
        stored[2] = stored[3] = 0xFF; // nor is the padding
    }
    GreyCopy copy;
    ASSERT_EQ(GreyCopy::make(bitmap.descriptor(), copy), GreyCopyStatus::Ok);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 11; ++x)
            EXPECT_EQ(copied(copy, x, y), rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] ? 255 : 0)
                << "pixel " << x << ", " << y;
    // A row of 11 grey pixels takes 12 bytes, so byte 11 is the one padding byte. The source's
    // padding was all ones, so a 0 here shows that it was not carried over.
    for (int y = 0; y < 3; ++y) // the copy's padding stays 0
        EXPECT_EQ(copy.descriptor().bits[12 * static_cast<std::size_t>(y) + 11], 0);
    // Its palette is the grey ramp, not the source's two entries.
    for (int i = 0; i < 256; ++i) {
        // An entry has four bytes: blue, green, red and a reserved one. Entry i must therefore be
        // i, i, i, 0.
        const std::uint8_t* entry = copy.descriptor().palette + 4 * i;
        EXPECT_EQ(entry[0], i);
        EXPECT_EQ(entry[1], i);
        EXPECT_EQ(entry[2], i);
        EXPECT_EQ(entry[3], 0);
    }
}

// Every palette gets the same expectations: the usual order, the reversed one, two colours, and
// two equal entries that could not tell set bits from clear ones at all.
INSTANTIATE_TEST_SUITE_P(Palettes, OneBitCopy,
                         testing::Values(OneBitCase{"BlackWhite", {0, 0, 0, 0, 255, 255, 255, 0}},
                                         OneBitCase{"WhiteBlack", {255, 255, 255, 0, 0, 0, 0, 0}},
                                         OneBitCase{"RedBlue", {0, 0, 255, 0, 255, 0, 0, 0}},
                                         OneBitCase{"BothBlack", {0, 0, 0, 0, 0, 0, 0, 0}}),
                         [](const testing::TestParamInfo<OneBitCase>& info) { return std::string(info.param.name); });

// --- 8-bit sources: bytes and palette as they are ---

TEST(EightBitCopy, CopiesTheBytesAndTheSourcePalette) {
    // Five pixels take a stored row of 8 bytes. The fill gives the bytes of the three rows
    // different values (1, 8, 15 and so on), so a swapped row or a shifted column shows.
    HostBitmap bitmap = HostBitmap::blank(5, 3, 8);
    for (std::size_t i = 0; i < bitmap.bits.size(); ++i) bitmap.bits[i] = static_cast<std::uint8_t>(7 * i + 1);
    // A falling sequence with non-zero reserved bytes cannot be mistaken for the grey ramp that a
    // 1-bit source gets.
    for (std::size_t i = 0; i < bitmap.palette.size(); ++i) bitmap.palette[i] = static_cast<std::uint8_t>(255 - i % 256);
    GreyCopy copy;
    ASSERT_EQ(GreyCopy::make(bitmap.descriptor(), copy), GreyCopyStatus::Ok);
    // Both sides are indexed by stored row, without the flip that copied() makes, because the row
    // order must stay as it is. Only the five pixels of a row are compared, not its padding.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(copy.descriptor().bits[8 * y + x], bitmap.bits[8 * static_cast<std::size_t>(y) + static_cast<std::size_t>(x)])
                << "stored row " << y << ", column " << x;
    EXPECT_EQ(std::memcmp(copy.descriptor().palette, bitmap.palette.data(), 1024), 0);
}

// A colour table shorter than 256 entries is legal: the header declares how many there are, and
// nothing beyond them is read (the caller's block here ends with the table, so AddressSanitizer
// sees a read past it).
TEST(EightBitCopy, ReadsOnlyTheDeclaredPaletteEntries) {
    // The number written into the header and the number of entries really allocated agree in each
    // case; 256 is the full table.
    const struct {
        std::uint32_t declared;
        std::size_t entries;
    } cases[] = {{16, 16}, {1, 1}, {256, 256}};
    for (const auto& c : cases) {
        HostBitmap bitmap = HostBitmap::blank(5, 3, 8);
        // Offset 32 of the info header is the count of colours used.
        put32(bitmap.infoHeader.data() + 32, c.declared);
        std::vector<std::uint8_t> table(4 * c.entries);
        // With 16 entries the bytes run from 1 to 64. None of them is 0, so they stand out from
        // the zeros expected after them.
        for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<std::uint8_t>(i + 1);
        DibImage descriptor = bitmap.descriptor();
        // The descriptor only points at the table, which has to stay alive until the copy is made.
        descriptor.palette = table.data();
        GreyCopy copy;
        ASSERT_EQ(GreyCopy::make(descriptor, copy), GreyCopyStatus::Ok) << c.declared;
        EXPECT_EQ(std::memcmp(copy.descriptor().palette, table.data(), table.size()), 0) << c.declared;
        // The copy's palette has its full 1024 bytes whatever the source declares. With 16
        // entries, bytes 64 to 1023 must be 0; with 256 this loop has nothing to do.
        for (std::size_t i = table.size(); i < 1024; ++i) EXPECT_EQ(copy.descriptor().palette[i], 0) << c.declared << ", byte " << i;
    }
}

// --- 24-bit sources: grey = (TR[r] + TG[g] + TB[b]) >> 10 ---

TEST(GreyTables, EntriesAreTheRoundedWeightsInExactArithmetic) {
    // floor(v x w / 1000 x 1024 + 0.5) = floor((v x w x 1024 + 500) / 1000) for w = 299, 587, 114.
    const GreyTables& t = greyTables();
    // The largest product, 255 x 587 x 1024 = 153,277,440, fits in 32 bits, so the integer formula
    // is exact. For red at 255 it gives (78,074,880 + 500) / 1000 = 78,075.
    for (std::uint32_t v = 0; v < 256; ++v) {
        EXPECT_EQ(t.red[v], (v * 299 * 1024 + 500) / 1000) << v;
        EXPECT_EQ(t.green[v], (v * 587 * 1024 + 500) / 1000) << v;
        EXPECT_EQ(t.blue[v], (v * 114 * 1024 + 500) / 1000) << v;
    }
    // 261,120 is 255 x 1024, so white shifts down to exactly 255: the rounding of the three tables
    // neither loses a level nor overflows the byte.
    EXPECT_EQ(t.red[255] + t.green[255] + t.blue[255], 261120u);
}

// The channels stand in the order in which a 24-bit bitmap stores them, blue first; grey is the
// expected result.
struct ColourCase {
    std::uint8_t blue, green, red, grey;
};

TEST(TwentyFourBitCopy, ConvertsThroughTheThreeTables) {
    const ColourCase cases[] = {
        {0, 0, 255, 76},     // 78,075 >> 10
        {0, 255, 0, 149},    // 153,277 >> 10
        {255, 0, 0, 29},     // 29,768 >> 10
        {255, 255, 255, 255},// 261,120 >> 10
        {0, 0, 0, 0},
        {128, 128, 128, 128},// 39,191 + 76,939 + 14,942 = 131,072
        {10, 200, 30, 127},  // 9,185 + 120,218 + 1,167 = 130,570 >> 10
    };
    // Seven pixels of three bytes make 21 bytes, padded to 24. The padding matters here: a reader
    // that stepped by 21 would get the second stored row wrong.
    const int width = static_cast<int>(std::size(cases));
    HostBitmap bitmap = HostBitmap::blank(width, 2, 24);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < width; ++x) {
            // Row 1 (stored first) holds the cases in reverse, so that the row order shows.
            const ColourCase& c = cases[y == 0 ? x : width - 1 - x];
            // The top row is the second one in memory. Pixel 2 of row 0 starts at 24 x 1 + 3 x 2 =
            // 30.
            std::uint8_t* p = bitmap.bits.data() + bitmap.rowBytes() * static_cast<std::size_t>(1 - y) + 3 * static_cast<std::size_t>(x);
            p[0] = c.blue;
            p[1] = c.green;
            p[2] = c.red;
        }
    GreyCopy copy;
    ASSERT_EQ(GreyCopy::make(bitmap.descriptor(), copy), GreyCopyStatus::Ok);
    for (int x = 0; x < width; ++x) {
        // The top row must give the cases in order and the lower one in reverse; a vertical flip
        // would exchange the two.
        EXPECT_EQ(copied(copy, x, 0), cases[x].grey) << "case " << x;
        EXPECT_EQ(copied(copy, x, 1), cases[width - 1 - x].grey) << "case " << width - 1 - x;
    }
}

// --- The copy's block: headers, palette and pixels in one piece ---

TEST(GreyCopyBlock, HeadersDescribeAnEightBitGreyBitmap) {
    // Whatever the source's depth, the copy has 8 bits a pixel, so one set of expectations serves
    // all three.
    for (int bitCount : {1, 8, 24}) {
        SCOPED_TRACE(bitCount);
        HostBitmap bitmap = HostBitmap::blank(5, 3, bitCount);
        GreyCopy copy;
        ASSERT_EQ(GreyCopy::make(bitmap.descriptor(), copy), GreyCopyStatus::Ok);
        const DibImage& d = copy.descriptor();
        const std::uint8_t* file = d.fileHeader;
        // The parts follow each other without gaps: 14 bytes of file header, 40 of info header
        // (54), 1024 of palette (1078), then the pixels. Code that takes the block as one piece
        // relies on these offsets.
        EXPECT_EQ(d.infoHeader, file + 14);
        EXPECT_EQ(d.palette, file + 54);
        EXPECT_EQ(d.bits, file + 1078);
        EXPECT_EQ(file[0], 'B');
        EXPECT_EQ(file[1], 'M');
        EXPECT_EQ(get32(file + 2), 8u * 3 + 1078); // rows of 8 bytes
        EXPECT_EQ(get32(file + 6), 0u);            // the two reserved words
        EXPECT_EQ(get32(file + 10), 1078u);
        const std::uint8_t* info = d.infoHeader;
        EXPECT_EQ(get32(info), 40u);
        EXPECT_EQ(get32(info + 4), 5u);
        EXPECT_EQ(get32(info + 8), 3u);
        // The 16-bit fields are put together low byte first: one plane here, then 8 bits a pixel.
        EXPECT_EQ(info[12] | info[13] << 8, 1);
        EXPECT_EQ(info[14] | info[15] << 8, 8);
        EXPECT_EQ(get32(info + 16), 0u);  // no compression
        EXPECT_EQ(get32(info + 20), 24u); // image size
        // Resolution and colour counts. A count of 0 in an 8-bit bitmap stands for all 256
        // entries, which matches the full palette in the block.
        for (int offset = 24; offset < 40; offset += 4) EXPECT_EQ(get32(info + offset), 0u) << offset;
        EXPECT_EQ(copy.info().width, 5);
        EXPECT_EQ(copy.info().height, 3);
        EXPECT_EQ(copy.info().bitCount, 8);
        EXPECT_EQ(copy.info().rowBytes, 8u);
        // An 8-bit source brings its own palette, so the ramp is not expected for every depth.
        // Entry 200 is sampled by its blue byte.
        if (bitCount == 24) EXPECT_EQ(d.palette[4 * 200], 200);
        // The copy is a valid descriptor in its own right.
        EXPECT_TRUE(readDibInfo(d).has_value());
    }
}

// --- Descriptors that are refused ---

struct InvalidCase {
    const char* name;
    int bitCount;
    // Damages one aspect of a valid image. It gets the bitmap for changes to header bytes and the
    // descriptor for pointers to be cleared.
    std::function<void(HostBitmap&, DibImage&)> spoil;
};

class InvalidDescriptor : public testing::TestWithParam<InvalidCase> {};

TEST_P(InvalidDescriptor, IsRefusedWithoutACopy) {
    // 16 x 4 pixels are valid at each depth used, so a refusal can only come from what spoil
    // changed.
    HostBitmap bitmap = HostBitmap::blank(16, 4, GetParam().bitCount);
    // Taken before spoil runs: changes to the bitmap's headers count only because the descriptor
    // points at them.
    DibImage descriptor = bitmap.descriptor();
    GetParam().spoil(bitmap, descriptor);
    // The check alone and the copy that depends on it must agree, and a refused copy must stay
    // empty.
    EXPECT_FALSE(readDibInfo(descriptor).has_value());
    GreyCopy copy;
    EXPECT_EQ(GreyCopy::make(descriptor, copy), GreyCopyStatus::InvalidDescriptor);
    EXPECT_TRUE(copy.empty());
}

// Width is at offset 4 and height at offset 8, both signed. The cast keeps the bit pattern, so -4
// is stored as 0xFFFFFFFC.
void setWidth(HostBitmap& b, std::int32_t v) { put32(&b.infoHeader[4], static_cast<std::uint32_t>(v)); }
void setHeight(HostBitmap& b, std::int32_t v) { put32(&b.infoHeader[8], static_cast<std::uint32_t>(v)); }

// Only a 40-byte info header is accepted, and a negative height, which marks top-down rows, is
// refused rather than flipped. The size cases need wide arithmetic: 0x0AAAAAAB pixels x 24 bits is
// 2^32 + 8, which in 32 bits would wrap to 8 and look like a tiny row. The huge 1-bit image has
// rows of 2^27 bytes and 2^30 of them, 2^57 bytes together, which no wrapping hides in 64 bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, InvalidDescriptor,
    testing::Values(
        InvalidCase{"NoFileHeader", 8, [](HostBitmap&, DibImage& d) { d.fileHeader = nullptr; }},
        InvalidCase{"NoInfoHeader", 8, [](HostBitmap&, DibImage& d) { d.infoHeader = nullptr; }},
        InvalidCase{"NoBits", 24, [](HostBitmap&, DibImage& d) { d.bits = nullptr; }},
        InvalidCase{"EightBitsWithoutPalette", 8, [](HostBitmap&, DibImage& d) { d.palette = nullptr; }},
        InvalidCase{"OneBitWithoutPalette", 1, [](HostBitmap&, DibImage& d) { d.palette = nullptr; }},
        InvalidCase{"TypeBA", 8, [](HostBitmap& b, DibImage&) { b.fileHeader[1] = 'A'; }},
        InvalidCase{"TypeMB", 8, [](HostBitmap& b, DibImage&) { b.fileHeader[0] = 'M', b.fileHeader[1] = 'B'; }},
        InvalidCase{"InfoSize12", 8, [](HostBitmap& b, DibImage&) { put32(&b.infoHeader[0], 12); }},
        InvalidCase{"InfoSize108", 24, [](HostBitmap& b, DibImage&) { put32(&b.infoHeader[0], 108); }},
        InvalidCase{"InfoSize124", 24, [](HostBitmap& b, DibImage&) { put32(&b.infoHeader[0], 124); }},
        InvalidCase{"FourBits", 8, [](HostBitmap& b, DibImage&) { put16(&b.infoHeader[14], 4); }},
        InvalidCase{"SixteenBits", 24, [](HostBitmap& b, DibImage&) { put16(&b.infoHeader[14], 16); }},
        InvalidCase{"ThirtyTwoBits", 24, [](HostBitmap& b, DibImage&) { put16(&b.infoHeader[14], 32); }},
        InvalidCase{"ZeroBits", 24, [](HostBitmap& b, DibImage&) { put16(&b.infoHeader[14], 0); }},
        InvalidCase{"ZeroWidth", 8, [](HostBitmap& b, DibImage&) { setWidth(b, 0); }},
        InvalidCase{"NegativeWidth", 24, [](HostBitmap& b, DibImage&) { setWidth(b, -16); }},
        InvalidCase{"ZeroHeight", 8, [](HostBitmap& b, DibImage&) { setHeight(b, 0); }},
        InvalidCase{"TopDown", 8, [](HostBitmap& b, DibImage&) { setHeight(b, -4); }},
        InvalidCase{"TopDownColour", 24, [](HostBitmap& b, DibImage&) { setHeight(b, -4); }},
        InvalidCase{"MostNegativeHeight", 8, [](HostBitmap& b, DibImage&) { setHeight(b, INT32_MIN); }},
        InvalidCase{"RowsOverflow", 24, [](HostBitmap& b, DibImage&) { setWidth(b, INT32_MAX), setHeight(b, INT32_MAX); }},
        InvalidCase{"RowBytesOverflow32", 24, [](HostBitmap& b, DibImage&) { setWidth(b, 0x0AAAAAAB), setHeight(b, 1 << 20); }},
        InvalidCase{"HugeOneBitImage", 1, [](HostBitmap& b, DibImage&) { setWidth(b, 1 << 30), setHeight(b, 1 << 30); }}),
    [](const testing::TestParamInfo<InvalidCase>& info) { return std::string(info.param.name); });

TEST(ValidDescriptor, TwentyFourBitsNeedNoPalette) {
    HostBitmap bitmap = HostBitmap::blank(3, 2, 24);
    DibImage descriptor = bitmap.descriptor();
    // At 24 bits the pixels carry their own colour; the same null pointer is refused at 1 and 8
    // bits.
    descriptor.palette = nullptr;
    const auto info = readDibInfo(descriptor);
    ASSERT_TRUE(info.has_value());
    // 3 x 3 = 9 bytes, rounded up to a multiple of four.
    EXPECT_EQ(info->rowBytes, 12u);
    GreyCopy copy;
    EXPECT_EQ(GreyCopy::make(descriptor, copy), GreyCopyStatus::Ok);
}

// A row has (width x bits + 31) / 32 whole words of 4 bytes. 32 pixels at 1 bit just fill one word
// and a 33rd opens the next: 64 / 32 = 2 words, 8 bytes. Four pixels at 24 bits fill 12 bytes
// without padding.
TEST(ValidDescriptor, RowBytesFollowTheBitCount) {
    const struct {
        int width, bitCount;
        std::size_t rowBytes;
    } cases[] = {{1, 1, 4}, {32, 1, 4}, {33, 1, 8}, {3, 8, 4}, {4, 8, 4}, {5, 8, 8}, {1, 24, 4}, {4, 24, 12}, {5, 24, 16}};
    for (const auto& c : cases) {
        HostBitmap bitmap = HostBitmap::blank(c.width, 1, c.bitCount);
        const auto info = readDibInfo(bitmap.descriptor());
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->rowBytes, c.rowBytes) << c.width << " pixels at " << c.bitCount << " bits";
    }
}

// --- Region extraction ---

struct RegionCase {
    // Left, top, width and height, with the top counted from the image's upper edge.
    Rect rect;
    bool valid;
};

class RegionExtraction : public testing::TestWithParam<RegionCase> {};

// A 6 x 5 image whose pixel at column x, row y (from the top) is 10 y + x; the stride of 8 bytes
// has two padding bytes of 0xEE a row.
TEST_P(RegionExtraction, StrictBoundsAndTopRowFirst) {
    // The pixel values end at 45, so a padding byte (238) read by mistake cannot pass for a pixel.
    GreyBuffer image(6, 5, 0xEE);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) image.at(x, y) = static_cast<std::uint8_t>(10 * y + x);
    const Rect r = GetParam().rect;
    // The largest valid region is 5 x 4 = 20 bytes. The rest of the 64 keeps 0xA5 (165), also no
    // pixel value, and shows any write past the end.
    std::vector<std::uint8_t> out(64, 0xA5);
    ASSERT_EQ(extractRegion(image.view, r, out.data()), GetParam().valid);
    if (!GetParam().valid) return;
    const std::size_t n = static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.height);
    // The output is packed: row after row from the top, r.width bytes each, without the padding or
    // the bottom-up order of the image.
    for (int row = 0; row < r.height; ++row)
        for (int column = 0; column < r.width; ++column)
            EXPECT_EQ(out[static_cast<std::size_t>(row * r.width + column)], 10 * (r.y + row) + r.x + column)
                << "row " << row << ", column " << column;
    for (std::size_t i = n; i < out.size(); ++i) ASSERT_EQ(out[i], 0xA5) << "written past the region at " << i;
}

// A valid region needs x + w < width and y + h < height, so column 5 and row 4 can never be cut:
// {4, 3, 1, 1} passes with 5 < 6 and 4 < 5, while {5, 0, 1, 1} reaches 6. In the INT_MAX cases the
// sum does not fit in an int; if it wrapped to a negative number, it would slip under the bound.
INSTANTIATE_TEST_SUITE_P(Rectangles, RegionExtraction,
                         testing::Values(RegionCase{{0, 0, 5, 4}, true},       // reaches width - 1 and height - 1
                                         RegionCase{{1, 1, 4, 3}, true},
                                         RegionCase{{4, 3, 1, 1}, true},       // the last pixel that can be cut
                                         RegionCase{{2, 0, 2, 1}, true},       // the top row
                                         RegionCase{{0, 3, 3, 1}, true},       // the lowest row that can be cut
                                         RegionCase{{0, 0, 6, 4}, false},      // x + w = width
                                         RegionCase{{1, 0, 5, 1}, false},
                                         RegionCase{{0, 0, 5, 5}, false},      // y + h = height
                                         RegionCase{{0, 4, 1, 1}, false},
                                         RegionCase{{5, 0, 1, 1}, false},
                                         RegionCase{{-1, 0, 2, 2}, false},
                                         RegionCase{{0, -1, 2, 2}, false},
                                         RegionCase{{0, 0, 0, 2}, false},
                                         RegionCase{{0, 0, 2, 0}, false},
                                         RegionCase{{0, 0, -2, 2}, false},
                                         RegionCase{{INT_MAX, 0, 1, 1}, false},
                                         RegionCase{{1, 0, INT_MAX, 1}, false},
                                         RegionCase{{0, INT_MAX, 1, 1}, false},
                                         RegionCase{{0, 1, 1, INT_MAX}, false}));

} // namespace
