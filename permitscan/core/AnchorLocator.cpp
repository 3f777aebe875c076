#include "AnchorLocator.h"

#include "GlyphFeatures.h"

#include <platform/CpuClones.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace permitscan {

namespace {

std::int64_t roundedRoot(std::int64_t n) {
    return glyphsort::roundedSqrt(static_cast<glyphsort::WideUnsigned>(n));
}

struct Offset {
    int row, column;
};

// Large diamond: eight neighbours at distance 2, then the centre (tried only while no move has
// been taken); small diamond: the four neighbours at distance 1.
constexpr Offset kLargeDiamond[9] = {{0, -2}, {-1, -1}, {-2, 0}, {-1, 1}, {0, 2},
                                     {1, 1},  {2, 0},   {1, -1}, {0, 0}};
constexpr Offset kSmallDiamond[4] = {{0, -1}, {-1, 0}, {0, 1}, {1, 0}};

// The sum of z x w over a th x tw block whose rows lie `stride` apart. |z x w| <= 255 x 255, so a
// 32-bit sum holds one row of up to 33,000 products.
CARDSCAN_AVX2_CLONES std::int64_t
blockProduct(const std::int16_t* z, const std::int16_t* w, std::size_t stride, int th, int tw) {
    std::int64_t total = 0;
    for (int r = 0; r < th; ++r, z += tw, w += stride) {
        for (int c0 = 0; c0 < tw; c0 += 32768) {
            std::int32_t partial = 0;
            for (int c = c0, end = std::min(tw, c0 + 32768); c < end; ++c)
                partial += z[c] * w[c];
            total += partial;
        }
    }
    return total;
}

// The block products of a run of positions side by side: products[i] = the sum of z x w over the
// th x tw block whose top-left corner is w + i, for i < count (a multiple of kProductLanes; w must
// be readable that far). The positions take the vector lanes, 32 at a time in four registers (the
// last 8 at a time), and every template pixel is multiplied by the window pixels under it at all
// of them. Each template row is summed in 32 bits over at most 32,768 columns (as in blockProduct)
// before it joins the 64-bit total, so the sums are exactly those of blockProduct.
typedef std::int32_t ProductLanes __attribute__((vector_size(32)));
constexpr int kProductLanes = 8;
constexpr int kRunLanes = kProductLanes * 4;

template <int Vectors>
[[gnu::always_inline]] inline void
blockProductsAcross(const std::int16_t* z, const std::int32_t* w, std::size_t stride, int th, int tw,
                    std::int64_t* products) {
    constexpr int kLanes = Vectors * kProductLanes;
    std::int64_t totals[kLanes] = {};
    for (int r = 0; r < th; ++r, z += tw, w += stride) {
        for (int c0 = 0; c0 < tw; c0 += 32768) {
            ProductLanes sums[Vectors] = {};
            for (int c = c0, end = std::min(tw, c0 + 32768); c < end; ++c) {
                const std::int32_t t = z[c];
                const ProductLanes weight = {t, t, t, t, t, t, t, t};
                for (int v = 0; v < Vectors; ++v) {
                    ProductLanes pixels;
                    std::memcpy(&pixels, w + c + v * kProductLanes, sizeof pixels);
                    sums[v] += weight * pixels;
                }
            }
            std::int32_t rowSums[kLanes];
            for (int v = 0; v < Vectors; ++v) std::memcpy(rowSums + v * kProductLanes, &sums[v], sizeof sums[v]);
            for (int i = 0; i < kLanes; ++i) totals[i] += rowSums[i];
        }
    }
    std::copy(totals, totals + kLanes, products);
}

CARDSCAN_AVX2_CLONES void
runOfBlockProducts(const std::int16_t* z, const std::int32_t* w, std::size_t stride, int th, int tw, int count,
                   std::int64_t* products) {
    int first = 0;
    for (; first + kRunLanes <= count; first += kRunLanes)
        blockProductsAcross<kRunLanes / kProductLanes>(z, w + first, stride, th, tw, products + first);
    for (; first < count; first += kProductLanes) blockProductsAcross<1>(z, w + first, stride, th, tw, products + first);
}

// The template rows fromRow .. toRow - 1 of the block products of Vectors x kProductLanes
// positions side by side, added to products (the same integers: a block's product is the sum of
// its rows').
template <int Vectors>
[[gnu::always_inline]] inline void addRows(const std::int16_t* z, const std::int32_t* w, std::size_t stride, int fromRow,
                                           int toRow, int tw, std::int64_t* products) {
    constexpr int kLanes = Vectors * kProductLanes;
    std::int64_t rows[kLanes];
    blockProductsAcross<Vectors>(z + static_cast<std::size_t>(fromRow) * static_cast<std::size_t>(tw),
                                 w + static_cast<std::size_t>(fromRow) * stride, stride, toRow - fromRow, tw, rows);
    for (int i = 0; i < kLanes; ++i) products[i] += rows[i];
}

// The same for kRunLanes positions, or for those of the vectors of the run marked open.
CARDSCAN_AVX2_CLONES void addRowsOfRun(const std::int16_t* z, const std::int32_t* w, std::size_t stride, int fromRow,
                                       int toRow, int tw, const bool* open, std::int64_t* products) {
    constexpr int kVectors = kRunLanes / kProductLanes;
    if (std::all_of(open, open + kVectors, [](bool o) { return o; })) {
        addRows<kVectors>(z, w, stride, fromRow, toRow, tw, products);
        return;
    }
    for (int v = 0; v < kVectors; ++v)
        if (open[v]) addRows<1>(z, w + v * kProductLanes, stride, fromRow, toRow, tw, products + v * kProductLanes);
}

// blockProduct's sum, from the template's rows padded with zeros to a multiple of kPaddedColumns
// and from the window, both in 16 bits (w must be readable kPaddedColumns - 1 columns past the
// block): the compiler turns the loop into multiply-adds of 16-bit pairs (pmaddwd, NEON's smlal),
// twice the products per instruction of 32-bit lanes. One 32-bit sum holds the whole block: a
// block of at most kMaxLaneProducts pixels stays below 2^31 in every partial sum, since
// |z x w| <= 255 x 255, and the padding adds zeros; integers, so the order of the additions
// never changes the sum.
constexpr std::int64_t kMaxLaneProducts = 33025;
constexpr int kPaddedColumns = 16;

CARDSCAN_AVX2_CLONES std::int64_t
paddedBlockProduct(const std::int16_t* z, const std::int16_t* w, std::size_t stride, int th, int paddedWidth) {
    std::int32_t sum = 0;
    for (int r = 0; r < th; ++r, z += paddedWidth, w += stride)
        for (int c = 0; c < paddedWidth; ++c) sum += z[c] * w[c];
    return sum;
}

// The score of a template against any block of a window. The block's mean is floor(sum / n) and
// cross = sum of z (w - mean), spread = sum of (w - mean)^2, as integers; both follow exactly from
// the block's sum of w, sum of w^2 and sum of z w, since
//   cross = sum z w - mean sum z,   spread = sum w^2 - 2 mean sum w + n mean^2.
// The two sums over w come from tables of sums over the rectangles from the window's top-left
// corner, so that scoring a block costs one product with the template.
class BlockScorer {
  public:
    BlockScorer(const std::uint8_t* window, int height, int width, const std::uint8_t* pixels, int th, int tw)
        : height_(height), width_(width), th_(th), tw_(tw), n_(static_cast<std::int64_t>(th) * tw),
          stride_(static_cast<std::size_t>(width) + 1) {
        std::int64_t sum = 0;
        for (std::int64_t i = 0; i < n_; ++i)
            sum += pixels[i];
        const std::int64_t mean = sum / n_;
        zeroMean_.resize(static_cast<std::size_t>(n_));
        std::int64_t squares = 0;
        for (std::int64_t i = 0; i < n_; ++i) {
            const auto z = static_cast<std::int16_t>(pixels[i] - mean);
            zeroMean_[static_cast<std::size_t>(i)] = z;
            zeroSum_ += z;
            squares += static_cast<std::int64_t>(z) * z;
        }
        templateNorm_ = roundedRoot(squares);
        restZero_.assign(static_cast<std::size_t>(th) + 1, 0);
        restSquares_.assign(static_cast<std::size_t>(th) + 1, 0);
        for (int r = th - 1; r >= 0; --r) {
            std::int64_t rowZero = 0, rowSquares = 0;
            for (int c = 0; c < tw; ++c) {
                const std::int64_t z = zeroMean_[static_cast<std::size_t>(r) * static_cast<std::size_t>(tw) + static_cast<std::size_t>(c)];
                rowZero += z;
                rowSquares += z * z;
            }
            restZero_[static_cast<std::size_t>(r)] = restZero_[static_cast<std::size_t>(r) + 1] + rowZero;
            restSquares_[static_cast<std::size_t>(r)] = restSquares_[static_cast<std::size_t>(r) + 1] + rowSquares;
        }

        const std::size_t cells = static_cast<std::size_t>(height) * static_cast<std::size_t>(width);
        // The padded block product reads up to kPaddedColumns - 1 positions past the last row.
        window_.assign(cells + kPaddedColumns, 0);
        for (std::size_t i = 0; i < cells; ++i)
            window_[i] = window[i];
        // Blocks and runs read up to kRunLanes - 1 positions past the window's last row.
        wideWindow_.assign(cells + kRunLanes, 0);
        std::copy_n(window_.begin(), cells, wideWindow_.begin());
        if (n_ <= kMaxLaneProducts) {
            paddedWidth_ = (tw + kPaddedColumns - 1) / kPaddedColumns * kPaddedColumns;
            const auto paddedWidth = static_cast<std::size_t>(paddedWidth_);
            paddedTemplate_.assign(paddedWidth * static_cast<std::size_t>(th), 0);
            for (int r = 0; r < th; ++r)
                std::copy_n(zeroMean_.begin() + static_cast<std::ptrdiff_t>(r) * tw, tw,
                            paddedTemplate_.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(r) * paddedWidth));
        }
        sums_.assign(stride_ * (static_cast<std::size_t>(height) + 1), 0);
        squares_.assign(sums_.size(), 0);
        for (int r = 0; r < height; ++r) {
            std::int64_t rowSum = 0, rowSquares = 0;
            for (int c = 0; c < width; ++c) {
                const std::int64_t v = window[static_cast<std::size_t>(r) * static_cast<std::size_t>(width) +
                                              static_cast<std::size_t>(c)];
                rowSum += v;
                rowSquares += v * v;
                const std::size_t at =
                    (static_cast<std::size_t>(r) + 1) * stride_ + static_cast<std::size_t>(c) + 1;
                sums_[at] = sums_[at - stride_] + rowSum;
                squares_[at] = squares_[at - stride_] + rowSquares;
            }
        }
    }

    // Row 0 and column 0 are never scored.
    bool valid(int row, int column) const {
        return row >= 1 && row <= height_ - th_ && column >= 1 && column <= width_ - tw_;
    }

    // 100 x cross / (nt x nw) truncated toward zero, 0 when either root is 0; (row, column) valid.
    int score(int row, int column) const {
        const std::size_t at = static_cast<std::size_t>(row) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(column);
        const auto stride = static_cast<std::size_t>(width_);
        const std::int64_t dot = paddedTemplate_.empty()
                                     ? blockProduct(zeroMean_.data(), window_.data() + at, stride, th_, tw_)
                                     : paddedBlockProduct(paddedTemplate_.data(), window_.data() + at, stride, th_, paddedWidth_);
        return scoreOf(dot, row, column);
    }

    // The scores of the valid positions (row, first + i) for i < count, the same as score() gives
    // one by one.
    void scoreRun(int row, int first, int count, int* scores) {
        if (count <= 0) return;
        const int padded = (count + kProductLanes - 1) / kProductLanes * kProductLanes;
        if (products_.size() < static_cast<std::size_t>(padded)) products_.resize(static_cast<std::size_t>(padded));
        runOfBlockProducts(zeroMean_.data(),
                           wideWindow_.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(width_) +
                               static_cast<std::size_t>(first),
                           static_cast<std::size_t>(width_), th_, tw_, padded, products_.data());
        for (int i = 0; i < count; ++i) scores[i] = scoreOf(products_[static_cast<std::size_t>(i)], row, first + i);
    }

    // scoreRun's scores where one reaches `accept` (> 0); a position whose score is certainly below
    // it may instead get kBelowEveryScore. Runs of kRunLanes positions (the last one shorter) are
    // summed a third of the template's rows at a time; a vector of positions whose every position
    // is then proven below `accept` stops there.
    void scoreRunReaching(int row, int first, int count, int accept, int* scores) {
        constexpr int kVectors = kRunLanes / kProductLanes;
        const auto stride = static_cast<std::size_t>(width_);
        for (int run = 0; run < count; run += kRunLanes) {
            const int lanes = std::min(kRunLanes, count - run);
            const std::int32_t* w = wideWindow_.data() + static_cast<std::size_t>(row) * stride + static_cast<std::size_t>(first + run);
            std::int64_t products[kRunLanes] = {};
            bool open[kVectors];
            for (int v = 0; v < kVectors; ++v) open[v] = v * kProductLanes < lanes;
            int summed = 0;
            for (const int upTo : {th_ / 3, 2 * th_ / 3, th_}) {
                if (upTo <= summed) continue;
                addRowsOfRun(zeroMean_.data(), w, stride, summed, upTo, tw_, open, products);
                summed = upTo;
                if (summed == th_) break;
                bool anyOpen = false;
                for (int v = 0; v < kVectors; ++v) {
                    if (!open[v]) continue;
                    bool below = true;
                    for (int i = v * kProductLanes; i < std::min(lanes, (v + 1) * kProductLanes) && below; ++i)
                        below = provenBelow(products[i], row, first + run + i, summed, accept);
                    open[v] = !below;
                    anyOpen = anyOpen || open[v];
                }
                if (!anyOpen) break;
            }
            for (int i = 0; i < lanes; ++i)
                scores[run + i] = open[i / kProductLanes] ? scoreOf(products[i], row, first + run + i) : kBelowEveryScore;
        }
    }

    static constexpr int kBelowEveryScore = -101;

  private:
    // True when the score of the block at (row, column) is certainly below `accept` (> 0), from
    // `known`, the sum of z w over the template's first `rows` rows. With m the block's mean,
    //   cross = known + m (Z - sum z) + sum over the other rows of z (w - m),
    // Z the other rows' sum of z; by Cauchy-Schwarz the last sum is at most sqrt(Q S), Q the other
    // rows' sum of z^2 and S their sum of (w - m)^2 (from the tables). The score is
    // 100 cross / (nt nw) truncated toward zero, below `accept` when 100 cross < accept nt nw,
    // which holds when D = accept nt nw - 100 (known + m (Z - sum z)) is positive and
    // D^2 > 100^2 Q S: integers throughout, in 128 bits. A zero root gives the score 0.
    bool provenBelow(std::int64_t known, int row, int column, int rows, int accept) const {
        const std::int64_t blockSum = block(sums_, row, column), blockSquares = block(squares_, row, column);
        const std::int64_t mean = blockSum / n_;
        const std::int64_t windowNorm = roundedRoot(blockSquares - 2 * mean * blockSum + n_ * mean * mean);
        if (templateNorm_ == 0 || windowNorm == 0) return true;
        const std::int64_t restSum = rowsOfBlock(sums_, row + rows, row + th_, column),
                           restSquares = rowsOfBlock(squares_, row + rows, row + th_, column);
        const std::int64_t restCount = static_cast<std::int64_t>(th_ - rows) * tw_;
        const std::int64_t restSpread = restSquares - 2 * mean * restSum + restCount * mean * mean;
        const std::int64_t fixed = known + mean * (restZero_[static_cast<std::size_t>(rows)] - zeroSum_);
        using glyphsort::WideInt;
        const WideInt margin = WideInt(accept) * WideInt(templateNorm_) * WideInt(windowNorm) - WideInt(100) * WideInt(fixed);
        if (!(margin > WideInt(0))) return false;
        return margin * margin > WideInt(10000) * WideInt(restSquares_[static_cast<std::size_t>(rows)]) * WideInt(restSpread);
    }

    // A table's sum over rows top .. bottom - 1 and the template's width from `column`.
    std::int64_t rowsOfBlock(const std::vector<std::int64_t>& table, int top, int bottom, int column) const {
        const std::size_t upper = static_cast<std::size_t>(top) * stride_, lower = static_cast<std::size_t>(bottom) * stride_;
        const auto left = static_cast<std::size_t>(column), right = static_cast<std::size_t>(column + tw_);
        return table[lower + right] - table[lower + left] - table[upper + right] + table[upper + left];
    }

    int scoreOf(std::int64_t dot, int row, int column) const {
        const std::int64_t blockSum = block(sums_, row, column), blockSquares = block(squares_, row, column);
        const std::int64_t mean = blockSum / n_;
        const std::int64_t cross = dot - mean * zeroSum_;
        const std::int64_t windowNorm = roundedRoot(blockSquares - 2 * mean * blockSum + n_ * mean * mean);
        return (templateNorm_ == 0 || windowNorm == 0)
                   ? 0
                   : static_cast<int>(100 * cross / (templateNorm_ * windowNorm));
    }

    std::int64_t block(const std::vector<std::int64_t>& table, int row, int column) const {
        const std::size_t top = static_cast<std::size_t>(row) * stride_,
                          bottom = static_cast<std::size_t>(row + th_) * stride_;
        const auto left = static_cast<std::size_t>(column), right = static_cast<std::size_t>(column + tw_);
        return table[bottom + right] - table[bottom + left] - table[top + right] + table[top + left];
    }

    int height_, width_, th_, tw_;
    std::int64_t n_;
    std::size_t stride_;
    std::vector<std::int16_t> zeroMean_;
    std::int64_t zeroSum_ = 0;
    std::int64_t templateNorm_ = 0;
    std::vector<std::int64_t> restZero_, restSquares_; // [r]: sums of z and z^2 over rows r .. th - 1
    std::vector<std::int16_t> window_;
    std::vector<std::int64_t> sums_, squares_;
    // The window in 32 bits; the template's rows padded to paddedWidth_ columns (empty for a
    // template too large for a 32-bit sum); the products of a run of positions.
    std::vector<std::int32_t> wideWindow_;
    std::vector<std::int16_t> paddedTemplate_;
    int paddedWidth_ = 0;
    std::vector<std::int64_t> products_;
};

// The diamond search's view of the scorer: each position is scored at most once.
class Matcher {
  public:
    Matcher(const std::uint8_t* window, int height, int width, const std::uint8_t* pixels, int th, int tw)
        : scorer_(window, height, width, pixels, th, tw), width_(width) {
        visited_.assign(static_cast<std::size_t>(height) * static_cast<std::size_t>(width), 0);
    }

    // Scores the block at (row, column) when the position is valid and not yet visited, and marks
    // it; false otherwise.
    bool score(int row, int column, int& value) {
        if (!scorer_.valid(row, column)) return false;
        std::uint8_t& seen = visited_[static_cast<std::size_t>(row) * static_cast<std::size_t>(width_) +
                                      static_cast<std::size_t>(column)];
        if (seen) return false;
        seen = 1;
        value = scorer_.score(row, column);
        return true;
    }

  private:
    BlockScorer scorer_;
    int width_;
    std::vector<std::uint8_t> visited_;
};

// Keeps a block's score when it beats the best so far, with the block's corner and centre.
void keepIfBetter(MatchResult& result, int value, int row, int column, int templateHeight, int templateWidth) {
    if (value <= result.best) return;
    result.best = value;
    result.bestRow = row;
    result.bestColumn = column;
    result.centreRow = row + templateHeight / 2;
    result.centreColumn = column + templateWidth / 2;
}

// The frame both searches share: a window smaller than the template gives status 1, a search
// that runs out of memory status 2 with no score.
template <class Search>
MatchResult searchWindowFor(int height, int width, int templateHeight, int templateWidth, Search&& search) {
    MatchResult result;
    if (height < templateHeight || width < templateWidth || templateHeight <= 0 || templateWidth <= 0) {
        result.status = 1;
        return result;
    }
    try {
        search(result);
    } catch (const std::bad_alloc&) {
        result.status = 2;
        result.best = -1;
    }
    return result;
}

} // namespace

MatchResult matchTemplate(const std::uint8_t* window, int height, int width, const std::uint8_t* pixels,
                          int templateHeight, int templateWidth) {
    return searchWindowFor(height, width, templateHeight, templateWidth, [&](MatchResult& result) {
        Matcher matcher(window, height, width, pixels, templateHeight, templateWidth);
        int ny, nx;
        if (templateHeight < 9) {
            ny = height / 9;
            nx = width / 9;
        } else {
            ny = (height - templateHeight) / 9 + 1;
            nx = (width - templateWidth) / 9 + 1;
        }
        // P, the last local best, lives across starting points.
        int pRow = 0, pColumn = 0;
        for (int gy = 0; gy < ny && result.best <= kEarlyStopScore; ++gy) {
            for (int gx = 0; gx < nx && result.best <= kEarlyStopScore; ++gx) {
                int local = -1, row = 4 + 9 * gy, column = 4 + 9 * gx;
                int step = 2, dir = -1, previousDir = -1;
                while (step == 2) {
                    for (int k = 0; k < (dir == -1 ? 9 : 8); ++k) {
                        const int r = row + step * kLargeDiamond[k].row,
                                  c = column + step * kLargeDiamond[k].column;
                        int value;
                        if (matcher.score(r, c, value) && value >= local) {
                            local = value;
                            pRow = r;
                            pColumn = c;
                            dir = k;
                        }
                    }
                    if (dir == previousDir) step = 1;
                    previousDir = dir;
                    row = pRow;
                    column = pColumn;
                }
                for (const Offset& o : kSmallDiamond) {
                    const int r = row + o.row, c = column + o.column;
                    int value;
                    if (matcher.score(r, c, value) && value > local) {
                        local = value;
                        pRow = r;
                        pColumn = c;
                    }
                }
                keepIfBetter(result, local, pRow, pColumn, templateHeight, templateWidth);
            }
        }
    });
}

MatchResult matchExhaustively(const std::uint8_t* window, int height, int width, const std::uint8_t* pixels,
                              int templateHeight, int templateWidth) {
    return searchWindowFor(height, width, templateHeight, templateWidth, [&](MatchResult& result) {
        BlockScorer scorer(window, height, width, pixels, templateHeight, templateWidth);
        // Columns 1 .. width - templateWidth of every row, scored as one run.
        const int columns = width - templateWidth;
        std::vector<int> scores(static_cast<std::size_t>(std::max(columns, 0)));
        for (int row = 1; row <= height - templateHeight; ++row) {
            scorer.scoreRun(row, 1, columns, scores.data());
            for (int column = 1; column <= columns; ++column)
                keepIfBetter(result, scores[static_cast<std::size_t>(column - 1)], row, column, templateHeight,
                             templateWidth);
        }
    });
}

MatchResult matchExhaustivelyReaching(const std::uint8_t* window, int height, int width, const std::uint8_t* pixels,
                                      int templateHeight, int templateWidth, int accept) {
    return searchWindowFor(height, width, templateHeight, templateWidth, [&](MatchResult& result) {
        BlockScorer scorer(window, height, width, pixels, templateHeight, templateWidth);
        const int columns = width - templateWidth;
        std::vector<int> scores(static_cast<std::size_t>(std::max(columns, 0)));
        for (int row = 1; row <= height - templateHeight; ++row) {
            scorer.scoreRunReaching(row, 1, columns, accept, scores.data());
            for (int column = 1; column <= columns; ++column)
                keepIfBetter(result, scores[static_cast<std::size_t>(column - 1)], row, column, templateHeight,
                             templateWidth);
        }
    });
}

Rect searchWindow(const AnchorTemplate& anchor, int imageWidth, int imageHeight) {
    Rect window{std::max(0, anchor.expectedX - anchor.width), std::max(0, anchor.expectedY - anchor.height),
                3 * anchor.width, 3 * anchor.height};
    if (window.x + window.width >= imageWidth) window.width = 0;
    if (window.y + window.height >= imageHeight) window.height = 0;
    return window;
}

AnchorResult locateAnchor(const GreyView& image, const std::array<AnchorTemplate, 4>& templates) {
    AnchorResult result;
    std::vector<std::uint8_t> window;
    for (int t = 0; t < static_cast<int>(templates.size()); ++t) {
        const AnchorTemplate& anchor = templates[static_cast<std::size_t>(t)];
        const Rect rect = searchWindow(anchor, image.width, image.height);
        window.assign(static_cast<std::size_t>(rect.width) * static_cast<std::size_t>(rect.height), 0);
        if (!extractRegion(image, rect, window.data())) {
            result.status = 7;
            return result;
        }
        MatchResult match =
            matchTemplate(window.data(), rect.height, rect.width, anchor.pixels, anchor.height, anchor.width);
        // The diamond search can step over a narrow correlation peak: before giving up on the
        // template, every position of its window is scored.
        if (match.status == 0 && match.best < kAcceptScore)
            match = matchExhaustivelyReaching(window.data(), rect.height, rect.width, anchor.pixels, anchor.height,
                                              anchor.width, kAcceptScore);
        if (match.status == 0 && match.best >= kAcceptScore) {
            result.anchorIndex = t;
            result.anchorSide = anchor.sideCode;
            result.x = rect.x + match.bestColumn;
            result.y = rect.y + match.bestRow;
            result.score = match.best;
            return result;
        }
    }
    result.status = 4;
    return result;
}

} // namespace permitscan
