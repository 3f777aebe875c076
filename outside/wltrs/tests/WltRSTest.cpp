/*
 * Tests the photo format in memory first, then the exported call on files in a temporary folder.
 * Both groups use one synthetic two-colour picture, encoded on the spot, so no sample file is
 * needed. The codec tests compare pixels or expect an empty result, while the file tests check
 * return codes and read the written bitmap back.
 */
#include "WltRS.h"

#include "StandInPhoto.h"
#include "TempFolder.h"
#include "platform/FileSystem.h"
#include "platform/Image.h"

#include <gtest/gtest.h>

using testing_support::TempFolder;

namespace {

// Two colours: a dark square in a light field, and a long run to exercise both run forms.
wltrs::IndexedPhoto squarePhoto() {
    wltrs::IndexedPhoto photo;
    photo.palette = {{250, 240, 230}, {20, 30, 40}};
    photo.indices.assign(wltrs::kPhotoWidth * wltrs::kPhotoHeight, 0);
    // The square covers rows 40 to 79 and columns 30 to 69. The light run before it has 40 * 102 +
    // 30 = 4110 pixels, which the encoder splits into 15 runs of 271 and one of 45.
    for (int y = 40; y < 80; ++y)
        for (int x = 30; x < 70; ++x)
            photo.indices[static_cast<std::size_t>(y * wltrs::kPhotoWidth + x)] = 1;
    return photo;
}

TEST(StandInPhoto, RoundTripsPixelForPixel) {
    auto photo = squarePhoto();
    auto file = wltrs::encodePhoto(photo);
    ASSERT_TRUE(file.has_value());
    EXPECT_LE(file->size(), wltrs::kMaxPhotoFileSize);
    auto image = wltrs::decodePhoto(*file);
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(image->width, 102);
    ASSERT_EQ(image->height, 126);
    for (std::size_t i = 0; i < photo.indices.size(); ++i) {
        const auto& colour = photo.palette[photo.indices[i]];
        ASSERT_TRUE(
            std::equal(colour.begin(), colour.end(), image->pixels.begin() + 3 * static_cast<long>(i)))
            << i;
    }
}

TEST(StandInPhoto, RefusesMalformedPicturesAndFiles) {
    auto photo = squarePhoto();
    // With two colours only the indices 0 and 1 are valid.
    photo.indices[5] = 2; // beyond the palette
    EXPECT_FALSE(wltrs::encodePhoto(photo).has_value());
    wltrs::IndexedPhoto noisy = squarePhoto();
    // Neighbouring pixels always differ, so each of the 12852 takes a byte of its own.
    for (std::size_t i = 0; i < noisy.indices.size(); ++i)
        noisy.indices[i] = static_cast<std::uint8_t>(i % 2);
    EXPECT_FALSE(wltrs::encodePhoto(noisy).has_value()) << "does not fit in 1024 bytes";

    auto file = *wltrs::encodePhoto(squarePhoto());
    struct Damage {
        const char* what;
        std::size_t offset;
        std::uint8_t value;
    };
    // The changed magic is refused at once. The other two changes alter the byte sum, so the
    // checksum refuses them before the palette or the runs are read.
    const Damage damages[] = {{"magic", 0, 'X'}, {"palette size", 4, 0}, {"a run", 12, 0x00}};
    for (const auto& d : damages) {
        auto damaged = file;
        damaged[d.offset] = d.value;
        EXPECT_FALSE(wltrs::decodePhoto(damaged).has_value()) << d.what;
    }
    // The checksum and the last run's length byte are gone; the decoder takes two run bytes for
    // the checksum, and they do not match.
    EXPECT_FALSE(wltrs::decodePhoto(std::span(file).first(file.size() - 3)).has_value()) << "cut short";
    EXPECT_FALSE(wltrs::decodePhoto({}).has_value());
}

TEST(GetBmp, WritesBitmapBesidePhotoFile) {
    TempFolder folder;
    auto file = *wltrs::encodePhoto(squarePhoto());
    std::string wlt = folder.file("XP.wlt");
    ASSERT_TRUE(platform::writeWholeFile(wlt, file.data(), file.size()));
    ASSERT_EQ(GetBmp(wlt.c_str(), 1), 1);
    auto bitmap = platform::readWholeFile(folder.file("XP.bmp"));
    ASSERT_TRUE(bitmap.has_value());
    // The two headers of a bitmap take 14 + 40 bytes, so the offsets read below exist.
    ASSERT_GE(bitmap->size(), 54u);
    EXPECT_EQ((*bitmap)[0], 'B');
    EXPECT_EQ((*bitmap)[28], 24) << "24 bits per pixel";
    auto image = platform::readImageFile(folder.file("XP.bmp"));
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 102);
    EXPECT_EQ(image->height, 126);
    EXPECT_EQ(image->row(50)[3 * 50], 20) << "the dark square, blue byte";
}

TEST(GetBmp, ReportsEachFailure) {
    TempFolder folder;
    std::string wlt = folder.file("XP.wlt");
    EXPECT_EQ(GetBmp(wlt.c_str(), 1), -1) << "missing";
    EXPECT_EQ(GetBmp(nullptr, 1), -1);
    // Long enough and with the right magic, so it is the checksum that fails.
    ASSERT_TRUE(platform::writeWholeFile(wlt, "WLT1garbage", 11));
    EXPECT_EQ(GetBmp(wlt.c_str(), 1), -2);
    auto file = *wltrs::encodePhoto(squarePhoto());
    ASSERT_TRUE(platform::writeWholeFile(wlt, file.data(), file.size()));
    // The photo is valid by now, so only the mode can be the reason.
    EXPECT_EQ(GetBmp(wlt.c_str(), 2), -4);
    // A folder of that name makes the write fail after a successful decode.
    ASSERT_TRUE(platform::createFolder(folder.file("XP.bmp"))); // the bitmap's name is taken by a folder
    EXPECT_EQ(GetBmp(wlt.c_str(), 1), -3);
    EXPECT_FALSE(platform::fileExists(folder.file("XP.bmp")));
}

} // namespace
