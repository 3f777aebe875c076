#pragma once
// The feature vector of one character image: the glyph is cut to its bounding box, normalised
// by its second moments onto a 64 x 64 grid, its contour cells are coded in four directions,
// and the codes are counted over 7 x 7, 6 x 6 and 5 x 5 zones into 440 values, each passed
// through a square-root table.

#include "Wide128.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace glyphsort {

inline constexpr int kGridSize = 64;
inline constexpr int kDirectionCount = 4;
inline constexpr int kFeatureCount = (7 * 7 + 6 * 6 + 5 * 5) * kDirectionCount; // 440

using NormalisedGlyph = std::array<std::uint8_t, kGridSize * kGridSize>;
using DirectionFeatures = std::array<std::uint8_t, kFeatureCount>;

// A caller's glyph: width x height bytes, top row first, 1 = ink. The caller has checked that
// the sizes are positive and that pixels holds width x height bytes.
struct GlyphView {
    std::int32_t width;
    std::int32_t height;
    const std::uint8_t* pixels;
};

// Moment sums of very large glyphs pass 2^63. A 32-bit target has no __int128: the same
// arithmetic in two words there.
#if defined(__SIZEOF_INT128__)
__extension__ typedef __int128 WideInt;
__extension__ typedef unsigned __int128 WideUnsigned;
#else
using WideInt = Wide128<true>;
using WideUnsigned = Wide128<false>;
#endif

// sqrt(n) rounded to the nearest integer: r = floor(sqrt(n)), plus one when n - r^2 > r.
std::int64_t roundedSqrt(WideUnsigned n);

// T[v] = floor(4 sqrt(v) + 0.5), which is roundedSqrt(16 v): sqrt(16 v) is never a half.
inline constexpr std::array<std::uint8_t, 256> kSqrtTransform = [] {
    std::array<std::uint8_t, 256> table{};
    for (unsigned v = 0; v < 256; ++v) {
        unsigned n = 16 * v, r = 0;
        while ((r + 1) * (r + 1) <= n) ++r;
        table[v] = static_cast<std::uint8_t>(n - r * r > r ? r + 1 : r);
    }
    return table;
}();

// Step 5's map of the grid cells i = 0..63 onto box coordinates: ((i - 32) span) / size + centre,
// the division truncating toward zero (span >= 0, size > 0), without dividing for every cell.
using BackwardMap = std::array<std::int64_t, kGridSize>;
BackwardMap backwardMap(std::int64_t span, std::int64_t size, std::int64_t centre);

// Steps 1 to 5: the glyph moment-normalised onto the 64 x 64 grid (cells 0 or 1). False when the
// glyph has no non-zero byte, no byte equal to 1, or a normalised side comes out 0.
bool normaliseGlyph(const GlyphView& glyph, NormalisedGlyph& grid);

// Step 6, in place: contour cells get 2 + their direction code (0 horizontal, 1 diagonal from
// upper left to lower right, 2 vertical, 3 diagonal from lower left to upper right); interior
// cells keep 1 and isolated cells are cleared.
void codeContourDirections(NormalisedGlyph& grid);

// Steps 7 and 8: direction counts per zone of the three grids, through kSqrtTransform.
void countZones(const NormalisedGlyph& grid, DirectionFeatures& features);

// Steps 6 to 8 at once on a grid of 0 and 1 (as normaliseGlyph leaves it), without changing it:
// the same features as codeContourDirections followed by countZones, from the rows as bit masks.
// (Coding leaves an interior cell's value as it was: a value above 1 there would be counted by
// countZones, and is not here.)
void directionFeatures(const NormalisedGlyph& grid, DirectionFeatures& features);

// All of the above. False exactly when normaliseGlyph fails.
bool extractFeatures(const GlyphView& glyph, DirectionFeatures& features);

} // namespace glyphsort
