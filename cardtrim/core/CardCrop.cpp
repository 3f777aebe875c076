#include "CardCrop.h"

#include "Deskew.h"
#include "LineSegmentDetector.h"

#include <algorithm>
#include <cmath>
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

// The working buffers of the mask passes, allocated before any work.
struct MaskBuffers {
    std::unique_ptr<std::uint8_t[]> mask;
    std::unique_ptr<std::int32_t[]> columnBrightCount;
    std::unique_ptr<std::int32_t[]> rowDarkCount;
};

// The edge search on an upright card and the crop moved to the start of the image's own buffer.
// `known` holds the detector's segments of this very image when they have been found already.
// On success *newWidth and *newHeight receive the crop's size; on failure the buffer is unchanged.
std::int32_t cropUpright(std::uint8_t* data, std::int32_t W, std::int32_t H, std::int64_t maskStride,
                         std::int32_t dpi, const TrimSettings& settings, MaskBuffers& buffers,
                         std::vector<lsd::LineSegment>* known, CardRect* found, std::int32_t* newWidthOut,
                         std::int32_t* newHeightOut) {
    const SourceImage image{data, W, H, static_cast<std::size_t>(rowBytes(W, 24))};
    const std::size_t mStride = static_cast<std::size_t>(maskStride);

    // First mask pass and the left edge. The background mean is measured in both modes: automatic
    // mode needs it for both thresholds, fixed mode for the second.
    const std::int32_t mean = backgroundMean(image);
    maskPass(image, firstThreshold(settings, mean), buffers.mask.get(), mStride,
             buffers.columnBrightCount.get(), nullptr);
    CardRect rect{};
    rect.left = findLeftEdge(buffers.columnBrightCount.get(), W, H, settings.columnWhitePoint);
    if (rect.left > W / 2) return kCropFailed;

    // Second mask pass, the top and the bottom.
    maskPass(image, secondThreshold(settings, mean), buffers.mask.get(), mStride, nullptr,
             buffers.rowDarkCount.get());
    rect.top = findTopEdge(buffers.rowDarkCount.get(), H, settings.rowWhitePoint);
    rect.bottom = findBottomEdge(buffers.rowDarkCount.get(), H, settings.rowWhitePoint);
    // The mask and the profiles are done with: their memory goes back before the detector's comes.
    buffers = MaskBuffers{};

    // The detector on byte 0 of every pixel of the whole image, as values 0 to 255. It reads them
    // in place rather than from a W x H copy as doubles: the values, and so the segments, are the
    // same. Its working storage lives for this call only.
    std::vector<lsd::LineSegment> segments;
    if (known != nullptr) {
        segments = std::move(*known);
    } else {
        lsd::Workspace workspace;
        const lsd::BytePlane byte0{data, W, H, image.stride, 3};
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
        std::uint8_t* to = data + static_cast<std::size_t>(r) * newStride;
        const std::uint8_t* from = image.row(rect.top + r) + 3 * static_cast<std::size_t>(rect.left);
        std::memmove(to, from, pixelBytes);
        std::memset(to + pixelBytes, 0, newStride - pixelBytes);
    }
    *newWidthOut = newWidth;
    *newHeightOut = newHeight;
    return kCropOk;
}

} // namespace

std::int32_t cropCard(std::uint8_t* imageData, std::int32_t* imageWidth, std::int32_t* imageHeight,
                      std::int32_t bitCount, std::int32_t dpi, const SettingsSource& settingsSource,
                      CardRect* found, DeskewReport* deskewReport) {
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
    MaskBuffers buffers;
    buffers.mask = tryAllocate<std::uint8_t>(static_cast<std::size_t>(maskStride * H));
    buffers.columnBrightCount = tryAllocate<std::int32_t>(static_cast<std::size_t>(W));
    buffers.rowDarkCount = tryAllocate<std::int32_t>(static_cast<std::size_t>(H));
    if (!buffers.mask || !buffers.columnBrightCount || !buffers.rowDarkCount) return kCropFailed;

    // Settings of this resolution, read afresh.
    const std::optional<TrimSettings> read = settingsSource(dpi);
    if (!read) return kCropFailed;
    const TrimSettings& settings = *read;

    std::int32_t newWidth = 0, newHeight = 0;
    if (settings.deskew != 1) {
        const std::int32_t result = cropUpright(imageData, W, H, maskStride, dpi, settings, buffers, nullptr,
                                                found, &newWidth, &newHeight);
        if (result != kCropOk) return result;
        *imageWidth = newWidth;
        *imageHeight = newHeight;
        return kCropOk;
    }

    // Straightening first. The segments of the image as it came give the card's angle; when the
    // card lies straight enough they serve the right-edge search unchanged, so a straight card
    // costs the measurement only and is cropped exactly as without it.
    const SourceImage image{imageData, W, H, static_cast<std::size_t>(stride)};
    std::vector<lsd::LineSegment> segments;
    {
        lsd::Workspace workspace;
        const lsd::BytePlane byte0{imageData, W, H, image.stride, 3};
        if (!lsd::detectSegments(byte0, lsd::Parameters{}, segments, workspace)) return kCropFailed;
    }
    const std::optional<CardSkew> skew =
        measureSkew(segments.data(), segments.size(), settings.cardWidth, W, H);
    const bool turn = skew && std::fabs(skew->degrees) > kDeskewThresholdDegrees;
    if (deskewReport != nullptr) *deskewReport = {skew.has_value(), skew ? skew->degrees : 0.0, turn};
    if (!turn) {
        const std::int32_t result = cropUpright(imageData, W, H, maskStride, dpi, settings, buffers,
                                                &segments, found, &newWidth, &newHeight);
        if (result != kCropOk) return result;
        *imageWidth = newWidth;
        *imageHeight = newHeight;
        return kCropOk;
    }

    // The card turned upright in a buffer of its own, without the rows the turn added, and cropped
    // there; the caller's buffer takes the crop only when it succeeds.
    segments = {};
    const std::size_t bytes = static_cast<std::size_t>(stride * H);
    auto upright = tryAllocate<std::uint8_t>(bytes);
    if (!upright) return kCropFailed;
    const UprightFrame frame = uprightFrame(*skew, settings.cardWidth, H);
    if (frame.height < kMinRows) return kCropFailed;
    straighten(image, *skew, frame, bedColour(image), upright.get());
    const std::int32_t result = cropUpright(upright.get(), W, frame.height, maskStride, dpi, settings,
                                            buffers, nullptr, found, &newWidth, &newHeight);
    if (result != kCropOk) return result;
    std::memcpy(imageData, upright.get(), static_cast<std::size_t>(rowBytes(newWidth, 24)) * newHeight);
    *imageWidth = newWidth;
    *imageHeight = newHeight;
    return kCropOk;
}

} // namespace cardtrim
