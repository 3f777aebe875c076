/*
 * Locates a card in a scan from pixel counts and line segments. backgroundMean samples a strip of
 * bed, firstThreshold and secondThreshold turn that mean into limits, and maskPass applies a limit
 * and tallies bright pixels per column and dark pixels per row. The left, top and bottom searches
 * read just those tallies, so maskPass has to run first; the right edge comes from detector
 * segments instead. Nothing is kept between calls.
 */
#include "EdgeSearch.h"

#include <platform/CpuClones.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace cardtrim {

namespace {

// The scans below share one rule: count the positions that meet the condition, in the scan's
// order, and stop at the second; fewer than two give nothing (-1 here). Failing positions do not
// reset the count.
template <class Condition>
std::int32_t secondHit(std::int32_t from, std::int32_t to, std::int32_t step, Condition meets) {
    // Both ends are inclusive. Hits at 5 and 40 give 40, however many misses lie between; an empty
    // range gives -1.
    int hits = 0;
    for (std::int32_t i = from; step > 0 ? i <= to : i >= to; i += step) {
        if (meets(i) && ++hits == 2) return i;
    }
    return -1;
}

std::int32_t clampThreshold(std::int64_t t) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(t, -1, 255));
}

} // namespace

std::int32_t backgroundMean(const SourceImage& image) {
    std::int64_t sums[10] = {};
    for (std::int32_t y = 0; y < image.height; ++y) {
        const std::uint8_t* row = image.row(y);
        for (int c = 0; c < 10; ++c)
            sums[c] += row[3 * (5 + c) + 1];
    }
    // Dividing per column truncates before the final mean does, which can lower the result: at
    // height 2, nine columns summing to 199 and one to 209 give (9 x 99 + 104) / 10 = 99, where
    // one division would give 100.
    std::int64_t total = 0;
    for (int c = 0; c < 10; ++c)
        total += sums[c] / image.height;
    return static_cast<std::int32_t>(total / 10);
}

std::int32_t firstThreshold(const TrimSettings& s, std::int32_t mean) {
    if (s.threshold != -1) return clampThreshold(s.threshold);
    // With mean 200, subThreshold 20 and minThreshold 80 this gives min(180, 80) = 80, and
    // secondThreshold gives max(180, 80) = 180. The subtraction is 64-bit so that it cannot wrap
    // before the clamp.
    if (mean > s.subThreshold)
        return clampThreshold(std::min<std::int64_t>(std::int64_t{mean} - s.subThreshold, s.minThreshold));
    return -1;
}

std::int32_t secondThreshold(const TrimSettings& s, std::int32_t mean) {
    return clampThreshold(std::max<std::int64_t>(std::int64_t{mean} - s.subThreshold, s.minThreshold));
}

// On x86-64 built twice, for AVX2 and for any x86-64, and chosen when the library is loaded: the
// AVX2 build picks byte 1 out of the 3-byte pixels several times faster. Both give the same masks
// and counts.
CARDSCAN_AVX2_CLONES void
maskPass(const SourceImage& image, std::int32_t threshold, std::uint8_t* mask, std::size_t maskStride,
         std::int32_t* columnBrightCount, std::int32_t* rowDarkCount) {
    const std::size_t width = static_cast<std::size_t>(image.width);
    // Column counts build up over the rows, so they must start at zero; each row count is assigned
    // whole.
    if (columnBrightCount != nullptr) std::fill_n(columnBrightCount, width, 0);
    // Byte values are 0..255: below 0 every pixel is bright, from 255 on every pixel is dark, and
    // in between the comparison is one of bytes.
    const bool allBright = threshold < 0;
    const auto limit = static_cast<std::uint8_t>(std::clamp(threshold, 0, 255));
    for (std::int32_t y = 0; y < image.height; ++y) {
        const std::uint8_t* row = image.row(y) + 1;
        std::uint8_t* out = mask + static_cast<std::size_t>(y) * maskStride;
        std::uint32_t bright = 0;
        if (allBright) {
            std::memset(out, 0xFF, width);
            bright = static_cast<std::uint32_t>(width);
        } else {
            for (std::size_t x = 0; x < width; ++x) {
                const std::uint8_t isBright = row[3 * x] > limit;
                // 0u - 1 has every bit set and narrows to 0xFF, while 0 stays 0, so the mask byte
                // needs no branch.
                out[x] = static_cast<std::uint8_t>(0u - isBright);
                bright += isBright;
            }
        }
        if (columnBrightCount != nullptr)
            for (std::size_t x = 0; x < width; ++x)
                columnBrightCount[x] += out[x] & 1;
        if (rowDarkCount != nullptr) rowDarkCount[y] = image.width - static_cast<std::int32_t>(bright);
    }
}

std::int32_t findLeftEdge(const std::int32_t* bright, std::int32_t width, std::int32_t height,
                          std::int32_t columnWhitePoint) {
    std::int32_t start = 0;
    if (width / 3 > 5) {
        // Dark columns are sought first so that phase 2 starts on the bed and stops where the card
        // begins. At height 700 and limit 478, a column with 100 bright pixels has 600 dark and is
        // a hit.
        const std::int32_t hit = secondHit(5, width / 3 - 1, 1, [&](std::int32_t x) {
            return std::int64_t{height} - bright[x] > columnWhitePoint;
        });
        if (hit >= 0) start = hit;
    }
    for (std::int32_t x = start; x < width; ++x)
        if (bright[x] > columnWhitePoint) return x;
    return 0;
}

std::int32_t findTopEdge(const std::int32_t* dark, std::int32_t height, std::int32_t rowWhitePoint) {
    (void)height;
    std::int32_t start = secondHit(1, 19, 1, [&](std::int32_t y) { return dark[y] > rowWhitePoint; });
    if (start < 0) start = 0;
    // With rows 1 to 6 dark and light rows from 7, phase 1 gives 2 and this scan hits 7 and 8,
    // returning 8. A count equal to the limit is a hit in neither phase.
    const std::int32_t top = secondHit(start, 19, 1, [&](std::int32_t y) { return dark[y] < rowWhitePoint; });
    return top < 0 ? 0 : top;
}

std::int32_t findBottomEdge(const std::int32_t* dark, std::int32_t height, std::int32_t rowWhitePoint) {
    std::int32_t start =
        secondHit(height - 2, height - 20, -1, [&](std::int32_t y) { return dark[y] > rowWhitePoint; });
    if (start < 0) start = height - 1;
    // At height 700, with rows 699 to 693 dark and lighter ones above, start is 697 and the hits
    // are 692 and 691. As an exclusive bound, 691 makes row 690 the last one kept.
    const std::int32_t bottom =
        secondHit(start, height - 20, -1, [&](std::int32_t y) { return dark[y] < rowWhitePoint; });
    return bottom < 0 ? height : bottom;
}

std::int32_t findRightEdge(const lsd::LineSegment* segments, std::size_t count, std::int32_t width,
                           std::int32_t dpi, std::int32_t expectedRight) {
    struct Candidate {
        std::int32_t x;
        std::int64_t length;
        std::int64_t support;
    };
    std::array<Candidate, kMaxRightEdgeCandidates> candidates; // cleared by counting from zero
    int n = 0;

    const std::int64_t margin = dpi / 10;
    const double lo = static_cast<double>(std::int64_t{expectedRight} - margin);
    const double hi =
        static_cast<double>(std::min<std::int64_t>(std::int64_t{expectedRight} + margin, width));
    for (std::size_t i = 0; i < count && n < kMaxRightEdgeCandidates; ++i) {
        const lsd::LineSegment& s = segments[i];
        // Truncation toward zero, compared as doubles so that no value is out of an int's range.
        const double xa = std::trunc(s.x1);
        const double xb = std::trunc(s.x2);
        // Written as a negated test so that a NaN coordinate is rejected too. At 300 dpi and
        // expectedRight 1100, columns 1071 to 1129 pass.
        if (!(lo < xa && xa < hi)) continue;
        if (!(xa - 3 < xb && xb < xa + 3)) continue;
        const double length =
            std::trunc(std::sqrt((s.x2 - s.x1) * (s.x2 - s.x1) + (s.y2 - s.y1) * (s.y2 - s.y1)));
        // The cap keeps the cast defined for huge or infinite lengths, and 200 lengths of 2^50
        // still sum within 64 bits.
        candidates[static_cast<std::size_t>(n++)] = {
            static_cast<std::int32_t>(xa),
            length < 1e15 ? static_cast<std::int64_t>(length) : std::int64_t{1} << 50, 0};
    }
    // The selection below starts from candidate 0, which is unset when n is 0.
    if (n == 0) return expectedRight;

    for (int j = 0; j < n; ++j) {
        Candidate& c = candidates[static_cast<std::size_t>(j)];
        c.support = c.length;
        for (int k = 0; k < n; ++k) {
            const Candidate& other = candidates[static_cast<std::size_t>(k)];
            if (k != j && c.x - 2 < other.x && other.x < c.x + 2) c.support += other.length;
        }
    }
    int best = 0;
    // The strict comparison keeps the earlier candidate on a tie: lengths 300 at column 1100, 200
    // at 1101 and 400 at 1105 have supports 500, 500 and 400, so 1100 wins.
    for (int j = 1; j < n; ++j)
        if (candidates[static_cast<std::size_t>(j)].support >
            candidates[static_cast<std::size_t>(best)].support)
            best = j;
    return candidates[static_cast<std::size_t>(best)].x;
}

} // namespace cardtrim
