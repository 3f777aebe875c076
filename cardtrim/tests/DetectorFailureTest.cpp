// A crop whose detector runs out of memory: the call fails with -1, changes nothing and leaves
// nothing allocated (the leak checker of the checked build sees to the last part). The failure is
// made by this program's own nothrow array allocation, which refuses large requests while armed.
#include "CardCrop.h"
#include "ScanFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <string>

namespace {
std::atomic<std::size_t> refuseFrom{0}; // 0: allocate everything
}

// Otherwise it is the ordinary array allocation, so that the ordinary delete[] releases it.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    const std::size_t limit = refuseFrom.load();
    if (limit != 0 && size >= limit) return nullptr;
    try {
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}

namespace {

TEST(CropCardDetectorFailure, ReturnsFailureWithNothingChanged) {
    cardtrim::fixture::Scan scan = cardtrim::fixture::drawScan(cardtrim::fixture::drawnCard(),
                                                               cardtrim::fixture::randomPlacement(150, 8));
    const std::vector<std::uint8_t> before = scan.bytes;
    std::int32_t w = scan.width, h = scan.height;
    const cardtrim::SettingsSource defaults = [](std::int32_t dpi) {
        return std::optional<cardtrim::TrimSettings>(cardtrim::defaultSettings(dpi));
    };
    // The mask (W x H bytes) is allowed; the detector's working image (0.64 W x H doubles) is not.
    refuseFrom = 2 * static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    ::testing::internal::CaptureStderr();
    const std::int32_t result = cardtrim::cropCard(scan.bytes.data(), &w, &h, 24, 150, defaults);
    const std::string written = ::testing::internal::GetCapturedStderr();
    refuseFrom = 0;
    EXPECT_EQ(result, cardtrim::kCropFailed);
    EXPECT_EQ(written, "LSD Error: not enough memory.\n");
    EXPECT_EQ(w, scan.width);
    EXPECT_EQ(h, scan.height);
    EXPECT_TRUE(scan.bytes == before);

    // The same call with memory crops.
    EXPECT_EQ(cardtrim::cropCard(scan.bytes.data(), &w, &h, 24, 150, defaults), cardtrim::kCropOk);
}

} // namespace
