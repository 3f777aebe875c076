#include "platform/SystemRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// The generator hands out at most 32 MiB per call on Linux: a larger request is filled to its end,
// and two requests never agree.
TEST(SystemRandom, FillsWholeRequestsBeyondOneCall) {
    std::vector<unsigned char> big(40u << 20, 0);
    ASSERT_TRUE(platform::systemRandomBytes(big.data(), big.size()));
    const auto tail = big.end() - 64;
    EXPECT_FALSE(std::all_of(tail, big.end(), [](unsigned char b) { return b == 0; }));

    unsigned char first[16] = {}, second[16] = {};
    ASSERT_TRUE(platform::systemRandomBytes(first, sizeof first));
    ASSERT_TRUE(platform::systemRandomBytes(second, sizeof second));
    EXPECT_FALSE(std::equal(std::begin(first), std::end(first), std::begin(second)));
    EXPECT_TRUE(platform::systemRandomBytes(first, 0));
}

} // namespace
