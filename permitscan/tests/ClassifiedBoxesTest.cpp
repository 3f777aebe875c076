/*
 * Checks a store that returns a kept classification when the same box image, in size and pixels,
 * is looked up again. A lookup that misses comes before each keep, because keep receives only the
 * answer and no image. The cases cover near-identical images, clearing, full storage and an
 * oversized image.
 */
#include "ClassifiedBoxes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace permitscan;

namespace {

// A width x height image whose pixels are the bits of `pattern`, repeated.
std::vector<std::uint8_t> patterned(int width, int height, std::uint32_t pattern) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    // Bit 0 comes first and rows run on without restarting, so a 6 x 4 image uses bits 0 to 23
    // only.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = (pattern >> (i % 32)) & 1u;
    return pixels;
}

// The distance serves as a tag that shows which kept answer a lookup returned.
Classification answer(std::int32_t distance) {
    Classification c;
    c.status = 1;
    c.candidates[0].distance = distance;
    return c;
}

} // namespace

TEST(ClassifiedBoxes, FindsOnlyTheSameSizeAndBits) {
    ClassifiedBoxes boxes;
    const auto pixels = patterned(6, 4, 0x00ff0f0fu);
    ASSERT_EQ(boxes.find({6, 4, pixels.data()}), nullptr);
    boxes.keep(answer(7));
    const Classification* kept = boxes.find({6, 4, pixels.data()});
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->candidates[0].distance, 7);
    // The same 24 bytes seen as another size, and one pixel changed.
    EXPECT_EQ(boxes.find({4, 6, pixels.data()}), nullptr);
    EXPECT_EQ(boxes.find({3, 8, pixels.data()}), nullptr);
    auto changed = pixels;
    // Pixel 23 is the last of the 24, so a comparison that stops short of the end would wrongly
    // match.
    changed[23] ^= 1;
    EXPECT_EQ(boxes.find({6, 4, changed.data()}), nullptr);
    boxes.clear();
    EXPECT_EQ(boxes.find({6, 4, pixels.data()}), nullptr);
}

TEST(ClassifiedBoxes, KeepsNothingBeyondItsStorage) {
    struct Case {
        const char* name;
        int width, height;
        std::size_t room; // images that fit: entries or words run out
    };
    // A 40 x 40 image has 1,600 one-bit pixels, which fill 25 words of 64 bits.
    const Case cases[] = {
        {"EntriesRunOut", 8, 4, ClassifiedBoxes::kMaxImages},
        {"WordsRunOut", 40, 40, ClassifiedBoxes::kMaxWords / 25},
    };
    for (const auto& c : cases) {
        ClassifiedBoxes boxes;
        std::vector<std::vector<std::uint8_t>> images;
        // Runs to room inclusive, offering one image more than fits.
        for (std::size_t i = 0; i <= c.room; ++i) {
            // The odd multiplier gives each i a different 32-bit pattern, so no image repeats an
            // earlier one.
            images.push_back(patterned(c.width, c.height, static_cast<std::uint32_t>(i * 2654435761u + 1)));
            ASSERT_EQ(boxes.find({c.width, c.height, images.back().data()}), nullptr) << c.name << " " << i;
            boxes.keep(answer(static_cast<std::int32_t>(i)));
        }
        for (std::size_t i = 0; i < c.room; ++i) {
            const Classification* kept = boxes.find({c.width, c.height, images[i].data()});
            ASSERT_NE(kept, nullptr) << c.name << " " << i;
            EXPECT_EQ(kept->candidates[0].distance, static_cast<std::int32_t>(i)) << c.name;
        }
        EXPECT_EQ(boxes.find({c.width, c.height, images[c.room].data()}), nullptr) << c.name;
    }
    // An image larger than the largest box that is classified is never kept.
    ClassifiedBoxes boxes;
    const auto large = patterned(512, 257, 1);
    EXPECT_EQ(boxes.find({512, 257, large.data()}), nullptr);
    boxes.keep(answer(1));
    EXPECT_EQ(boxes.find({512, 257, large.data()}), nullptr);
}
