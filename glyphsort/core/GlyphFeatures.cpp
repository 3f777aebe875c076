#include "GlyphFeatures.h"

#include "ByteMasks.h"

#include <platform/CpuClones.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace glyphsort {

namespace {

using Wide = WideInt;

// The ink of the bounding box as per-column and per-row counts: the moments below only need
// these, so the box itself is never copied.
class InkProfile {
public:
    bool allocate(std::int64_t columns, std::int64_t rows) {
        std::size_t needed = static_cast<std::size_t>(columns + rows);
        std::int64_t* storage = local_;
        if (needed > kLocalEntries) {
            heap_.reset(new (std::nothrow) std::int64_t[needed]);
            if (!heap_) return false;
            storage = heap_.get();
        }
        std::fill(storage, storage + needed, 0);
        columnInk = storage;
        rowInk = storage + columns;
        return true;
    }

    std::int64_t* columnInk = nullptr;
    std::int64_t* rowInk = nullptr;

private:
    static constexpr std::size_t kLocalEntries = 1024;
    std::int64_t local_[kLocalEntries];
    std::unique_ptr<std::int64_t[]> heap_;
};

// Sum of count[i] (c - i)^2 over i <= c, and over i > c.
void splitMoments(const std::int64_t* count, std::int64_t size, std::int64_t c, Wide& before, Wide& after) {
    before = 0;
    after = 0;
    for (std::int64_t i = 0; i < size; ++i) {
        Wide d = c - i;
        Wide term = d * d * count[i];
        if (i <= c) before += term;
        else after += term;
    }
}

// One side of the moment box: sqrt(8 M1 / n) + sqrt(8 M2 / n), 0 counting as 1.
std::int64_t momentSpan(Wide first, Wide second, std::int64_t n) {
    std::int64_t span = roundedSqrt(static_cast<WideUnsigned>(8 * first / n)) +
                        roundedSqrt(static_cast<WideUnsigned>(8 * second / n));
    return span == 0 ? 1 : span;
}

constexpr std::array<std::uint8_t, kGridSize> zoneOf(int zones) {
    std::array<std::uint8_t, kGridSize> table{};
    for (int i = 0; i < kGridSize; ++i) table[i] = static_cast<std::uint8_t>(zones * i / kGridSize);
    return table;
}

struct ZoneGrid {
    int zones;
    int base;
    std::array<std::uint8_t, kGridSize> zoneOfCell;
};

constexpr ZoneGrid kZoneGrids[] = {{7, 0, zoneOf(7)}, {6, 196, zoneOf(6)}, {5, 340, zoneOf(5)}};

} // namespace

std::int64_t roundedSqrt(WideUnsigned n) {
    // Below 2^52 the number and its root's square are exact in a double and in 64 bits: the
    // processor's square root, corrected to the exact floor, without the 128-bit conversions.
    if (n < WideUnsigned(std::int64_t{1} << 52)) {
        const auto small = static_cast<std::uint64_t>(static_cast<std::int64_t>(n));
        auto root = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(small)));
        while (root * root > small) --root;
        while ((root + 1) * (root + 1) <= small) ++root;
        return static_cast<std::int64_t>(small - root * root > root ? root + 1 : root);
    }
    auto r = static_cast<WideUnsigned>(std::sqrt(static_cast<long double>(n)));
    while (r * r > n) --r;
    while ((r + 1) * (r + 1) <= n) ++r;
    return static_cast<std::int64_t>(n - r * r > r ? r + 1 : r);
}

BackwardMap backwardMap(std::int64_t span, std::int64_t size, std::int64_t centre) {
    // (d span) / size = d q + (d r) / size with span = q size + r: the second quotient grows by
    // one whenever the running remainder d r passes a multiple of size. Truncation toward zero
    // makes the map of -d the negative of that of d.
    const std::int64_t q = span / size, r = span % size;
    BackwardMap map;
    map[kGridSize / 2] = centre;
    std::int64_t quotient = 0, remainder = 0;
    for (int d = 1; d <= kGridSize / 2; ++d) {
        quotient += q;
        remainder += r;
        if (remainder >= size) {
            remainder -= size;
            ++quotient;
        }
        if (kGridSize / 2 + d < kGridSize) map[kGridSize / 2 + d] = centre + quotient;
        map[kGridSize / 2 - d] = centre - quotient;
    }
    return map;
}

#if defined(CARDSCAN_FAST_BYTE_SHUFFLES)
namespace {

typedef std::uint8_t ByteLanes __attribute__((vector_size(16)));

// table[index[i] mod 16] for every lane: one shuffle instruction with gcc; clang has no shuffle
// by variable indices, and takes the lanes one by one (its builds are the checked ones).
[[gnu::always_inline]] inline ByteLanes lookUp(const ByteLanes& table, const ByteLanes& index) {
#if defined(__clang__)
    ByteLanes out;
    for (int i = 0; i < 16; ++i) out[i] = table[index[i] & 15];
    return out;
#else
    return __builtin_shuffle(table, index);
#endif
}

// The grid rows `rows` of a box at most 64 pixels wide, in an image that ends before `end`: cell c
// of grid row r is 1 when box pixel (columns[c], rowOfBox[r]) is 1 and inside[c], else 0. The box
// row is up to four tables of 16 bytes; each 16 cells are looked up in every table by the low four
// bits of their column and take the table that the column's high bits name: integer work only,
// the same cells as reading them one by one.
CARDSCAN_AVX2_CLONES void fillNarrowRows(const std::uint8_t* box, const std::uint8_t* end, std::int64_t stride, std::int64_t boxWidth,
                                         const std::int64_t* rowOfBox, const std::uint8_t* rows, int rowCount,
                                         const std::uint8_t* columns, const std::uint8_t* inside, std::uint8_t* grid) {
    constexpr int kChunks = kGridSize / 16;
    ByteLanes index[kChunks], table[kChunks], keep[kChunks];
    for (int q = 0; q < kChunks; ++q) {
        std::memcpy(&index[q], columns + 16 * q, 16);
        std::memcpy(&keep[q], inside + 16 * q, 16);
        table[q] = ByteLanes{};
    }
    const int tables = static_cast<int>((boxWidth + 15) / 16);
    const ByteLanes one = ByteLanes{} + 1, low = ByteLanes{} + 15;
    for (int i = 0; i < rowCount; ++i) {
        const int r = rows[i];
        const std::uint8_t* row = box + rowOfBox[r] * stride;
        // Whole tables straight from the image while they lie inside it; the bytes past the
        // box's width are never looked up (every column is below it).
        if (end - row >= 16 * tables) {
            for (int q = 0; q < tables; ++q) std::memcpy(&table[q], row + 16 * q, 16);
        } else {
            std::uint8_t bytes[kGridSize] = {};
            for (std::int64_t x = 0; x < boxWidth; ++x) bytes[x] = row[x];
            for (int q = 0; q < tables; ++q) std::memcpy(&table[q], bytes + 16 * q, 16);
        }
        for (int chunk = 0; chunk < kChunks; ++chunk) {
            const ByteLanes lowBits = index[chunk] & low, high = index[chunk] >> 4;
            ByteLanes value = lookUp(table[0], lowBits);
            for (int q = 1; q < tables; ++q) {
                const ByteLanes fromTable = lookUp(table[q], lowBits);
                value = high == static_cast<std::uint8_t>(q) ? fromTable : value;
            }
            const ByteLanes cells = reinterpret_cast<ByteLanes>(value == one) & keep[chunk];
            std::memcpy(grid + r * kGridSize + 16 * chunk, &cells, 16);
        }
    }
}

} // namespace
#endif

bool normaliseGlyph(const GlyphView& glyph, NormalisedGlyph& grid) {
    const std::int64_t width = glyph.width, height = glyph.height;

    // Step 1: the bounding box of every non-zero byte. Eight bytes at a time from each end of a
    // row; in the first word with ink, the ink's first or last byte follows from the word's byte
    // mask, without a loop over bytes whose end, different on every row, would be mispredicted.
    std::int64_t left = width, right = -1, top = height, bottom = -1;
    for (std::int64_t y = 0; y < height; ++y) {
        const std::uint8_t* row = glyph.pixels + y * width;
        std::int64_t first = 0, last = 0;
        std::uint64_t ink = 0;
        for (; first + 8 <= width; first += 8)
            if ((ink = nonZeroBytes8(row + first)) != 0) break;
        if (ink != 0) {
            first += std::countr_zero(ink);
        } else {
            while (first < width && row[first] == 0) ++first;
            if (first == width) continue;
        }
        if (width >= 8) {
            // Words from the right end down to the start, the last one overlapping its
            // neighbour: the ink at `first` ends the search at the latest.
            std::int64_t base = width - 8;
            while ((ink = nonZeroBytes8(row + base)) == 0) base = base >= 8 ? base - 8 : 0;
            last = base + 63 - std::countl_zero(ink);
        } else {
            last = width - 1;
            while (row[last] == 0) --last;
        }
        if (top > y) top = y;
        bottom = y;
        if (left > first) left = first;
        if (right < last) right = last;
    }
    if (right < 0) return false;
    const std::int64_t boxWidth = right - left + 1, boxHeight = bottom - top + 1;
    auto boxRow = [&](std::int64_t y) { return glyph.pixels + (top + y) * width + left; };

    // Step 2: the centroid of the ink (bytes equal to 1), in box coordinates.
    InkProfile ink;
    if (!ink.allocate(boxWidth, boxHeight)) return false;
    std::int64_t n = 0;
    for (std::int64_t y = 0; y < boxHeight; ++y) {
        const std::uint8_t* row = boxRow(y);
        std::int64_t rowCount = 0;
        for (std::int64_t x = 0; x < boxWidth; ++x) {
            const std::int64_t isInk = row[x] == 1;
            ink.columnInk[x] += isInk;
            rowCount += isInk;
        }
        ink.rowInk[y] = rowCount;
        n += rowCount;
    }
    if (n == 0) return false;
    Wide sumX = 0, sumY = 0;
    for (std::int64_t x = 0; x < boxWidth; ++x) sumX += static_cast<Wide>(x) * ink.columnInk[x];
    for (std::int64_t y = 0; y < boxHeight; ++y) sumY += static_cast<Wide>(y) * ink.rowInk[y];
    const auto cx = static_cast<std::int64_t>(sumX / n), cy = static_cast<std::int64_t>(sumY / n);

    // Step 3: second moments on each side of the centroid give the glyph's extent.
    Wide leftMoment, rightMoment, upMoment, downMoment;
    splitMoments(ink.columnInk, boxWidth, cx, leftMoment, rightMoment);
    splitMoments(ink.rowInk, boxHeight, cy, upMoment, downMoment);
    const std::int64_t spanX = momentSpan(rightMoment, leftMoment, n);
    const std::int64_t spanY = momentSpan(downMoment, upMoment, n);

    // Step 4: the longer axis spans 64 cells, the shorter 64 sqrt(aspect ratio), in steps of 4.
    std::int64_t sizeX = kGridSize, sizeY = kGridSize;
    if (spanX < spanY) sizeX = 4 * roundedSqrt(static_cast<WideUnsigned>(256 * spanX / spanY));
    else if (spanX > spanY) sizeY = 4 * roundedSqrt(static_cast<WideUnsigned>(256 * spanY / spanX));
    if (sizeX == 0 || sizeY == 0) return false;

    // Step 5: every output cell looks back at the box pixel it maps from; the centroid lands on
    // cell (32, 32).
    const BackwardMap xmap = backwardMap(spanX, sizeX, cx), ymap = backwardMap(spanY, sizeY, cy);
    // Both maps are non-decreasing, so the cells that land inside the box form one rectangle.
    auto insideRange = [](const std::int64_t* map, std::int64_t limit, int& first, int& last) {
        first = 0;
        while (first < kGridSize && map[first] < 0) ++first;
        last = kGridSize - 1;
        while (last >= first && map[last] >= limit) --last;
    };
    int firstRow, lastRow, firstColumn, lastColumn;
    insideRange(ymap.data(), boxHeight, firstRow, lastRow);
    insideRange(xmap.data(), boxWidth, firstColumn, lastColumn);
    grid.fill(0);
    if (firstColumn > lastColumn) return true;
#if defined(CARDSCAN_FAST_BYTE_SHUFFLES)
    if (boxWidth <= kGridSize) {
        std::uint8_t columns[kGridSize] = {}, inside[kGridSize] = {};
        for (int c = firstColumn; c <= lastColumn; ++c) {
            columns[c] = static_cast<std::uint8_t>(xmap[c]);
            inside[c] = 1;
        }
        // Each distinct box row once; a glyph enlarged onto the grid maps several rows onto the
        // same box row, which are copies.
        std::uint8_t rowsOfBox[kGridSize];
        int rowCount = 0;
        for (int r = firstRow; r <= lastRow; ++r)
            if (r == firstRow || ymap[r] != ymap[r - 1]) rowsOfBox[rowCount++] = static_cast<std::uint8_t>(r);
        fillNarrowRows(glyph.pixels + top * width + left, glyph.pixels + width * height, width, boxWidth, ymap.data(), rowsOfBox, rowCount, columns, inside,
                       grid.data());
        for (int r = firstRow + 1; r <= lastRow; ++r)
            if (ymap[r] == ymap[r - 1]) std::memcpy(grid.data() + r * kGridSize, grid.data() + (r - 1) * kGridSize, kGridSize);
        return true;
    }
#endif
    for (int r = firstRow; r <= lastRow; ++r) {
        std::uint8_t* cells = grid.data() + r * kGridSize;
        // A glyph enlarged onto the grid maps several rows onto the same box row.
        if (r > firstRow && ymap[r] == ymap[r - 1]) {
            std::memcpy(cells, cells - kGridSize, kGridSize);
            continue;
        }
        const std::uint8_t* row = boxRow(ymap[r]);
        for (int c = firstColumn; c <= lastColumn; ++c) cells[c] = row[xmap[c]] == 1;
    }
    return true;
}

namespace {

// The grid with a border of empty cells, so that every neighbour, diagonal ones included, can
// be read without a bounds check; an outside neighbour reads as absent.
constexpr int kPaddedSize = kGridSize + 2;
using PaddedGrid = std::array<std::uint8_t, kPaddedSize * kPaddedSize>;

void pad(const NormalisedGlyph& grid, PaddedGrid& padded) {
    padded.fill(0);
    for (int r = 0; r < kGridSize; ++r)
        std::copy_n(grid.data() + r * kGridSize, kGridSize, padded.data() + (r + 1) * kPaddedSize + 1);
}

void unpad(const PaddedGrid& padded, NormalisedGlyph& grid) {
    for (int r = 0; r < kGridSize; ++r)
        std::copy_n(padded.data() + (r + 1) * kPaddedSize + 1, kGridSize, grid.data() + r * kGridSize);
}

// Codes one non-zero cell in place and returns its new value: 1 for an interior cell, 2 + the
// direction code for a contour cell, 0 for an isolated cell (which is cleared). Any non-zero
// neighbour counts as present, also one coded earlier in the pass.
std::uint8_t codeCell(PaddedGrid& padded, int at) {
    const std::uint8_t* p = padded.data();
    const bool right = p[at + 1] != 0, down = p[at + kPaddedSize] != 0;
    const bool left = p[at - 1] != 0, up = p[at - kPaddedSize] != 0;
    int code;
    switch (!right + !down + !left + !up) {
    case 0:
        return 1; // interior: stays 1
    case 1:
        code = (!right || !left) ? 2 : 0;
        break;
    case 2:
        if (!right && !left) code = 2;
        else if (!up && !down) code = 0;
        else if ((!right && !down) || (!left && !up)) code = 3;
        else code = 1; // right and up, or left and down
        break;
    case 3:
        code = (right || left) ? 2 : 0;
        break;
    default: // no neighbour at all: only a diagonal can place the cell on a contour
        if (p[at + kPaddedSize + 1] != 0 || p[at - kPaddedSize - 1] != 0) code = 1;
        else if (p[at + kPaddedSize - 1] != 0 || p[at - kPaddedSize + 1] != 0) code = 3;
        else code = -2;
        break;
    }
    padded[at] = static_cast<std::uint8_t>(code + 2);
    return padded[at];
}

// Where a cell's counts go in each zone grid: the feature index of direction 0 is
// rowPart[r] + columnPart[c]; the three grids' parts are kept side by side.
struct ZoneIndex {
    std::array<std::array<std::uint16_t, kGridSize>, 3> rowPart;
    std::array<std::array<std::uint16_t, kGridSize>, 3> columnPart;
};

constexpr ZoneIndex kZoneIndex = [] {
    ZoneIndex index{};
    for (int g = 0; g < 3; ++g) {
        for (int i = 0; i < kGridSize; ++i) {
            const int zone = kZoneGrids[g].zoneOfCell[i];
            index.rowPart[g][i] = static_cast<std::uint16_t>(kZoneGrids[g].base + zone * kZoneGrids[g].zones * kDirectionCount);
            index.columnPart[g][i] = static_cast<std::uint16_t>(zone * kDirectionCount);
        }
    }
    return index;
}();

void countCell(DirectionFeatures& counts, int r, int c, int value) {
    const int direction = value - 2;
    for (int g = 0; g < 3; ++g) ++counts[kZoneIndex.rowPart[g][r] + kZoneIndex.columnPart[g][c] + direction];
}

void transform(DirectionFeatures& features) {
    for (auto& v : features) v = kSqrtTransform[v];
}

} // namespace

void codeContourDirections(NormalisedGlyph& grid) {
    PaddedGrid padded;
    pad(grid, padded);
    for (int r = 0; r < kGridSize; ++r) {
        for (int c = 0, at = (r + 1) * kPaddedSize + 1; c < kGridSize; ++c, ++at) {
            if (padded[at] != 0) codeCell(padded, at);
        }
    }
    unpad(padded, grid);
}

void countZones(const NormalisedGlyph& grid, DirectionFeatures& features) {
    features.fill(0);
    for (int r = 0; r < kGridSize; ++r) {
        for (int c = 0; c < kGridSize; ++c) {
            const int value = grid[r * kGridSize + c];
            if (value > 1) countCell(features, r, c, value);
        }
    }
    transform(features);
}

namespace {

// The grid's rows as bit masks: bit c of row r is set when cell (r, c) is non-zero.
using RowMasks = std::array<std::uint64_t, kGridSize>;

void rowMasks(const NormalisedGlyph& grid, RowMasks& rows) {
    for (int r = 0; r < kGridSize; ++r) rows[r] = nonZeroBytes64(grid.data() + r * kGridSize);
}

// Counts direction `direction` at every cell of row r whose bit is set in `cells`.
void countRow(DirectionFeatures& counts, int r, std::uint64_t cells, int direction) {
    const int row7 = kZoneIndex.rowPart[0][r] + direction, row6 = kZoneIndex.rowPart[1][r] + direction,
              row5 = kZoneIndex.rowPart[2][r] + direction;
    while (cells != 0) {
        const int c = std::countr_zero(cells);
        cells &= cells - 1;
        ++counts[row7 + kZoneIndex.columnPart[0][c]];
        ++counts[row6 + kZoneIndex.columnPart[1][c]];
        ++counts[row5 + kZoneIndex.columnPart[2][c]];
    }
}

} // namespace

// The coding of a cell depends on its eight neighbours only through whether they are non-zero,
// and coding changes that for isolated cells alone (they are cleared): an isolated cell has no
// non-zero cell among its eight neighbours, so no cell that is coded ever sees it. The codes are
// therefore those of the grid as it was, and a whole row is coded at once: for each cell, bit
// masks of which neighbours are present pick its direction by the table of codeCell.
void directionFeatures(const NormalisedGlyph& grid, DirectionFeatures& features) {
    RowMasks rows;
    rowMasks(grid, rows);
    features.fill(0);
    for (int r = 0; r < kGridSize; ++r) {
        const std::uint64_t ink = rows[r];
        if (ink == 0) continue;
        const std::uint64_t above = r > 0 ? rows[r - 1] : 0, below = r + 1 < kGridSize ? rows[r + 1] : 0;
        // Bit c of each: the neighbour of cell c is present.
        const std::uint64_t right = ink >> 1, left = ink << 1, up = above, down = below;
        const std::uint64_t downRight = below >> 1, upLeft = above << 1, downLeft = below << 1, upRight = above >> 1;
        // Horizontal (0): both sides present but not both of up and down, or only one of up and
        // down present. Vertical (2): the same with the axes exchanged. Falling diagonal (1):
        // present exactly left and down, or right and up, or no neighbour but a falling diagonal
        // one. Rising diagonal (3): present exactly left and up, or right and down, or no
        // neighbour, no falling diagonal one but a rising one.
        const std::uint64_t none = ~right & ~left & ~up & ~down;
        const std::uint64_t horizontal = (right & left & ~(up & down)) | (~right & ~left & (up ^ down));
        const std::uint64_t vertical = (up & down & ~(right & left)) | (~up & ~down & (right ^ left));
        const std::uint64_t fallingAlone = none & (downRight | upLeft);
        const std::uint64_t falling = (left & down & ~right & ~up) | (right & up & ~left & ~down) | fallingAlone;
        const std::uint64_t rising =
            (left & up & ~right & ~down) | (right & down & ~left & ~up) | (none & ~fallingAlone & (downLeft | upRight));
        countRow(features, r, ink & horizontal, 0);
        countRow(features, r, ink & falling, 1);
        countRow(features, r, ink & vertical, 2);
        countRow(features, r, ink & rising, 3);
    }
    transform(features);
}

bool extractFeatures(const GlyphView& glyph, DirectionFeatures& features) {
    NormalisedGlyph grid;
    if (!normaliseGlyph(glyph, grid)) return false;
    directionFeatures(grid, features);
    return true;
}

} // namespace glyphsort
