#include "CardCrop.h"

#include "LineSegmentDetector.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace cardtrim {

namespace {

// Bytes in a bitmap row of `width` pixels at `bits` per pixel, padded to a multiple of 4.
std::int64_t rowBytes(std::int64_t width, std::int64_t bits) {
    return (bits * width + 31) / 32 * 4;
}

// A buffer of n elements, or nothing when it cannot be had; never throws.
template <class T> std::unique_ptr<T[]> tryAllocate(std::size_t n) {
    return std::unique_ptr<T[]>(new (std::nothrow) T[n]);
}

} // namespace

std::int32_t cropCard(std::uint8_t* imageData, std::int32_t* imageWidth, std::int32_t* imageHeight,
                      std::int32_t bitCount, std::int32_t dpi, const SettingsSource& settingsSource,
                      CardRect* found) {
    // Arguments.
    if (imageData == nullptr || imageWidth == nullptr || imageHeight == nullptr) return kCropFailed;
    const std::int32_t W = *imageWidth;
    const std::int32_t H = *imageHeight;
    if (W < H) return kCropFailed;
    if (!isSupportedDpi(dpi) || bitCount != 24) return kCropFailed;
    // Sizes the edge scans cannot serve (W >= H makes the width at least 20 too).
    if (H < kMinRows) return kCropFailed;

    // Working buffers, all sized and allocated before any work: a size that does not fit the
    // address space, or memory that cannot be had, fails here with nothing changed.
    const std::int64_t stride = rowBytes(W, 24);
    const std::int64_t maskStride = rowBytes(W, 8);
    const std::int64_t pixels = std::int64_t{W} * H;
    constexpr std::int64_t kMaxBytes = std::numeric_limits<std::ptrdiff_t>::max() / 2;
    if (pixels > kMaxBytes / static_cast<std::int64_t>(sizeof(double)) || stride > kMaxBytes / H)
        return kCropFailed;
    auto mask = tryAllocate<std::uint8_t>(static_cast<std::size_t>(maskStride * H));
    auto columnBrightCount = tryAllocate<std::int32_t>(static_cast<std::size_t>(W));
    auto rowDarkCount = tryAllocate<std::int32_t>(static_cast<std::size_t>(H));
    if (!mask || !columnBrightCount || !rowDarkCount) return kCropFailed;

    // Settings of this resolution, read afresh.
    const std::optional<TrimSettings> read = settingsSource(dpi);
    if (!read) return kCropFailed;
    const TrimSettings& settings = *read;

    const SourceImage image{imageData, W, H, static_cast<std::size_t>(stride)};
    const std::size_t mStride = static_cast<std::size_t>(maskStride);

    // First mask pass and the left edge. The background mean is measured in both modes: automatic
    // mode needs it for both thresholds, fixed mode for the second.
    const std::int32_t mean = backgroundMean(image);
    maskPass(image, firstThreshold(settings, mean), mask.get(), mStride, columnBrightCount.get(), nullptr);
    CardRect rect{};
    rect.left = findLeftEdge(columnBrightCount.get(), W, H, settings.columnWhitePoint);
    if (rect.left > W / 2) return kCropFailed;

    // Second mask pass, the top and the bottom.
    maskPass(image, secondThreshold(settings, mean), mask.get(), mStride, nullptr, rowDarkCount.get());
    rect.top = findTopEdge(rowDarkCount.get(), H, settings.rowWhitePoint);
    rect.bottom = findBottomEdge(rowDarkCount.get(), H, settings.rowWhitePoint);
    // The mask and the profiles are done with: their memory goes back before the detector's comes.
    mask.reset();
    columnBrightCount.reset();
    rowDarkCount.reset();

    // The detector on byte 0 of every pixel of the whole image, as values 0 to 255. It reads them
    // in place rather than from a W x H copy as doubles: the values, and so the segments, are the
    // same. Its working storage lives for this call only.
    std::vector<lsd::LineSegment> segments;
    {
        lsd::Workspace workspace;
        const lsd::BytePlane byte0{imageData, W, H, image.stride, 3};
        if (!lsd::detectSegments(byte0, lsd::Parameters{}, segments, workspace)) return kCropFailed;
    }

    // The right edge, near where the nominal card width puts it.
    const auto expectedRight = static_cast<std::int32_t>(std::clamp<std::int64_t>(
        std::int64_t{rect.left} + settings.cardWidth, std::numeric_limits<std::int32_t>::min() / 2, W));
    rect.right = findRightEdge(segments.data(), segments.size(), W, dpi, expectedRight);
    if (found != nullptr) *found = rect;

    // An empty rectangle (only settings far from the card's can make one) is a failure.
    if (rect.right <= rect.left || rect.bottom <= rect.top) return kCropFailed;
    const std::int32_t newWidth = rect.right - rect.left;
    const std::int32_t newHeight = rect.bottom - rect.top;
    const auto newStride = static_cast<std::size_t>(rowBytes(newWidth, 24));
    const std::size_t pixelBytes = 3 * static_cast<std::size_t>(newWidth);

    // The crop to the start of the buffer, row by row in ascending order. Each output row lies at
    // or before its source row, and ends before the next source row starts (the new stride is not
    // larger than the old one), so moving in place never overwrites a row still to be read.
    for (std::int32_t r = 0; r < newHeight; ++r) {
        std::uint8_t* to = imageData + static_cast<std::size_t>(r) * newStride;
        const std::uint8_t* from = image.row(rect.top + r) + 3 * static_cast<std::size_t>(rect.left);
        std::memmove(to, from, pixelBytes);
        std::memset(to + pixelBytes, 0, newStride - pixelBytes);
    }
    *imageWidth = newWidth;
    *imageHeight = newHeight;
    return kCropOk;
}

} // namespace cardtrim
