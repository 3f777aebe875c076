#pragma once
// The card's edges in a 24-bit scan: thresholds and masks from byte 1 of every pixel, the left,
// top and bottom edges from counts of bright and dark mask pixels, and the right edge from the
// near-vertical line segments found near the card's nominal width.

#include "LineSegmentDetector.h"
#include "TrimSettings.h"

#include <cstddef>
#include <cstdint>

namespace cardtrim {

// A read-only view of the caller's image: 3 bytes a pixel, `stride` bytes a row, row 0 first.
struct SourceImage {
    const std::uint8_t* data;
    std::int32_t width;
    std::int32_t height;
    std::size_t stride;

    const std::uint8_t* row(std::int32_t y) const { return data + static_cast<std::size_t>(y) * stride; }
};

// The crop rectangle: left and top inclusive, right and bottom exclusive.
struct CardRect {
    std::int32_t left, top, right, bottom;
};

// The mean of byte 1 over the pixel columns 5 to 14: the mean of the ten integer column means
// (each the column's sum divided by the height), divided by ten. Needs width >= 15, height >= 1.
std::int32_t backgroundMean(const SourceImage& image);

// The threshold of the first mask pass: `threshold` unless it is -1; in automatic mode
// min(mean - subThreshold, minThreshold), or -1 (everything bright) when mean <= subThreshold.
// The second pass: max(mean - subThreshold, minThreshold). The results are clamped to -1..255,
// which leaves every mask unchanged (byte values are 0..255) and keeps extreme settings from
// overflowing.
std::int32_t firstThreshold(const TrimSettings& settings, std::int32_t mean);
std::int32_t secondThreshold(const TrimSettings& settings, std::int32_t mean);

// A mask pass: fills the card mask, one byte a pixel, `maskStride` bytes a row: 0xFF (bright) where
// byte 1 > threshold, 0 (dark) elsewhere. In the same pass it counts, when asked, the bright pixels
// of each column and the dark pixels of each row.
void maskPass(const SourceImage& image, std::int32_t threshold, std::uint8_t* mask, std::size_t maskStride,
              std::int32_t* columnBrightCount, std::int32_t* rowDarkCount);

// The left edge. Phase 1 (when width / 3 > 5): the second column among 5 .. width/3 - 1 whose dark
// count exceeds columnWhitePoint is the start (else column 0). Phase 2: the first column from the
// start whose bright count exceeds columnWhitePoint; 0 when there is none.
std::int32_t findLeftEdge(const std::int32_t* columnBrightCount, std::int32_t width, std::int32_t height,
                          std::int32_t columnWhitePoint);

// The top edge within rows 0..19: phase 1 starts at the second of rows 1..19 darker than
// rowWhitePoint (else row 0); phase 2 gives the second row from there to 19 lighter than it, or 0.
// The bottom edge is the mirror image over rows height-2 .. height-20 (start height-1, default
// height). Need height >= 20.
std::int32_t findTopEdge(const std::int32_t* rowDarkCount, std::int32_t height, std::int32_t rowWhitePoint);
std::int32_t findBottomEdge(const std::int32_t* rowDarkCount, std::int32_t height,
                            std::int32_t rowWhitePoint);

// At most this many segments are kept as right-edge candidates; later ones are ignored.
inline constexpr int kMaxRightEdgeCandidates = 200;

// The right edge from the segments, in detector order. A segment is a candidate when its x1,
// truncated, lies strictly within dpi / 10 of expectedRight (and below width) and its x2,
// truncated, within 2 columns of that. Each candidate's support is its own truncated length plus
// those of the candidates in its own and the two neighbouring columns; the first candidate with the
// largest support gives the edge. expectedRight when there is no candidate.
std::int32_t findRightEdge(const lsd::LineSegment* segments, std::size_t count, std::int32_t width,
                           std::int32_t dpi, std::int32_t expectedRight);

} // namespace cardtrim
