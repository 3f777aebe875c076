#include "AnchorLocator.h"

#include "GlyphFeatures.h"

#include <algorithm>
#include <new>

namespace permitscan {

namespace {

std::int64_t roundedRoot(std::int64_t n) { return glyphsort::roundedSqrt(static_cast<glyphsort::WideUnsigned>(n)); }

struct Offset {
    int row, column;
};

// Large diamond: eight neighbours at distance 2, then the centre (tried only while no move has
// been taken); small diamond: the four neighbours at distance 1.
constexpr Offset kLargeDiamond[9] = {{0, -2}, {-1, -1}, {-2, 0}, {-1, 1}, {0, 2}, {1, 1}, {2, 0}, {1, -1}, {0, 0}};
constexpr Offset kSmallDiamond[4] = {{0, -1}, {-1, 0}, {0, 1}, {1, 0}};

class Matcher {
public:
    Matcher(const std::uint8_t* window, int height, int width, const std::uint8_t* pixels, int th, int tw)
        : window_(window), height_(height), width_(width), th_(th), tw_(tw) {
        const std::int64_t n = static_cast<std::int64_t>(th) * tw;
        std::int64_t sum = 0;
        for (std::int64_t i = 0; i < n; ++i) sum += pixels[i];
        const std::int64_t mean = sum / n;
        zeroMean_.resize(static_cast<std::size_t>(n));
        std::int64_t squares = 0;
        for (std::int64_t i = 0; i < n; ++i) {
            zeroMean_[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(pixels[i] - mean);
            squares += static_cast<std::int64_t>(zeroMean_[static_cast<std::size_t>(i)]) * zeroMean_[static_cast<std::size_t>(i)];
        }
        templateNorm_ = roundedRoot(squares);
        visited_.assign(static_cast<std::size_t>(height) * static_cast<std::size_t>(width), 0);
    }

    // Scores the block at (row, column) when the position is valid and not yet visited, and marks
    // it; false otherwise.
    bool score(int row, int column, int& value) {
        if (row < 1 || row > height_ - th_ || column < 1 || column > width_ - tw_) return false;
        std::uint8_t& seen = visited_[static_cast<std::size_t>(row) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(column)];
        if (seen) return false;
        seen = 1;
        const std::int64_t n = static_cast<std::int64_t>(th_) * tw_;
        std::int64_t sum = 0;
        for (int r = 0; r < th_; ++r) {
            const std::uint8_t* line = window_ + static_cast<std::size_t>(row + r) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(column);
            for (int c = 0; c < tw_; ++c) sum += line[c];
        }
        const std::int64_t mean = sum / n;
        std::int64_t cross = 0, squares = 0;
        const std::int16_t* z = zeroMean_.data();
        for (int r = 0; r < th_; ++r) {
            const std::uint8_t* line = window_ + static_cast<std::size_t>(row + r) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(column);
            for (int c = 0; c < tw_; ++c) {
                const std::int64_t d = line[c] - mean;
                cross += *z++ * d;
                squares += d * d;
            }
        }
        const std::int64_t windowNorm = roundedRoot(squares);
        value = (templateNorm_ == 0 || windowNorm == 0) ? 0 : static_cast<int>(100 * cross / (templateNorm_ * windowNorm));
        return true;
    }

private:
    const std::uint8_t* window_;
    int height_, width_, th_, tw_;
    std::vector<std::int16_t> zeroMean_;
    std::int64_t templateNorm_ = 0;
    std::vector<std::uint8_t> visited_;
};

} // namespace

MatchResult matchTemplate(const std::uint8_t* window, int height, int width, const std::uint8_t* pixels,
                          int templateHeight, int templateWidth) {
    MatchResult result;
    if (height < templateHeight || width < templateWidth || templateHeight <= 0 || templateWidth <= 0) {
        result.status = 1;
        return result;
    }
    try {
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
                        const int r = row + step * kLargeDiamond[k].row, c = column + step * kLargeDiamond[k].column;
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
                if (local > result.best) {
                    result.best = local;
                    result.bestRow = pRow;
                    result.bestColumn = pColumn;
                    result.centreRow = pRow + templateHeight / 2;
                    result.centreColumn = pColumn + templateWidth / 2;
                }
            }
        }
    } catch (const std::bad_alloc&) {
        result.status = 2;
        result.best = -1;
    }
    return result;
}

Rect searchWindow(const AnchorTemplate& anchor, int imageWidth, int imageHeight) {
    Rect window{std::max(0, anchor.expectedX - anchor.width), std::max(0, anchor.expectedY - anchor.height), 3 * anchor.width,
                3 * anchor.height};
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
        const MatchResult match = matchTemplate(window.data(), rect.height, rect.width, anchor.pixels, anchor.height, anchor.width);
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
