/*
 * Turns a grey text region into tight character boxes for one threshold. segmentPass drives it: a
 * multi-line region first goes through splitLines, which lays its lines side by side, then
 * segmentColumns cuts the resulting image at inkless columns and tightenBox shrinks each box.
 * boxImage needs the sizes tightenBox sets, so it comes last. Both cutting steps use the same
 * count table, one after the other, and a stacked PassImage points into the Segmenter's own
 * buffer, so it holds only until the next split or the Segmenter's end.
 */
#include "TextSegmentation.h"

#include <platform/CpuClones.h>

#include <algorithm>
#include <cstring>

namespace permitscan {

namespace {

// counts[i] += 1 for every i < n whose pixel is ink. The count table and the pixels never
// overlap: said so, the loop runs in vector registers.
CARDSCAN_AVX2_CLONES void
addInk(int* __restrict counts, const std::uint8_t* __restrict pixels, int n, int threshold) {
    for (int i = 0; i < n; ++i) counts[i] += pixels[i] <= threshold;
}

} // namespace

// A 300 x 40 image gives rows 1 to 37 and columns 1 to 298. An image under 4 rows high gets bottom
// < top, which both cutting steps treat as having no rows.
MarginRect marginRect(int width, int height) { return {1, height - 3, 1, width - 2}; }

// Tries each candidate as the first level of the upper class and keeps the one with the largest
// between-class variance. The pixels must be packed, without row padding.
int otsuThreshold(const std::uint8_t* pixels, int width, int height) {
    if (width <= 0 || height <= 0) return -1;
    const std::int64_t n = static_cast<std::int64_t>(width) * height;
    std::array<std::int64_t, 256> count{};
    for (std::int64_t i = 0; i < n; ++i) ++count[pixels[i]];
    std::array<float, 256> p{};
    float meanTotal = 0;
    for (int v = 0; v < 256; ++v) {
        p[static_cast<std::size_t>(v)] = static_cast<float>(count[static_cast<std::size_t>(v)]) / static_cast<float>(n);
        meanTotal += static_cast<float>(v) * p[static_cast<std::size_t>(v)];
    }
    float best = -1, omega0 = 0, mu = 0;
    int t = 0;
    for (int candidate = 1; candidate <= 254; ++candidate) {
        // Running sums over the levels below the candidate.
        omega0 += p[static_cast<std::size_t>(candidate - 1)];
        mu += static_cast<float>(candidate - 1) * p[static_cast<std::size_t>(candidate - 1)];
        const float omega1 = 1 - omega0;
        // A class holding almost no pixels gets mean 0, which avoids dividing by zero or by a
        // rounding remnant.
        const float m0 = omega0 < 0.000001f ? 0 : mu / omega0;
        const float m1 = omega1 < 0.000001f ? 0 : (meanTotal - mu) / omega1;
        const float variance = (m0 - m1) * (m0 - m1) * omega0 * omega1;
        // With >= the last of equal maxima stays: half the pixels at 10 and half at 200 score the
        // same for candidates 11 to 200, giving 200. A single-level image scores 0 throughout and
        // gives 254.
        if (variance >= best) {
            best = variance;
            t = candidate;
        }
    }
    return t;
}

std::array<int, 15> thresholdLadder(int t) {
    static constexpr int kSteps[15] = {0, 16, -16, -32, 32, -48, 48, -64, 64, -80, 80, -96, 96, -112, 112};
    std::array<int, 15> ladder{};
    // Clamping can repeat a value: t = 200 gives 255 for each of the steps +64, +80, +96 and +112.
    for (int i = 0; i < 15; ++i) ladder[static_cast<std::size_t>(i)] = std::clamp(t + kSteps[i], 0, 255);
    return ladder;
}

Segmenter::Segmenter() : stacked_(kMaxStackedBytes), profile_(kMaxProfileEntries) {}

// The caller must keep rect.bottom within the region's height, as only the other bounds are
// checked here. On failure `stacked` is left untouched.
bool Segmenter::splitLines(const std::uint8_t* region, int width, int height, const MarginRect& rect, int threshold,
                           int lineCount, PassImage& stacked) {
    if (rect.bottom - rect.top > kMaxProfileEntries || rect.top < 0 || rect.left < 0 || rect.right > width) return false;
    // Row profile; a row with at most one ink pixel is empty.
    int* rows = profile_.data();
    for (int y = rect.top; y < rect.bottom; ++y) {
        const std::uint8_t* line = region + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        int inked = 0;
        for (int x = rect.left; x < rect.right; ++x) inked += line[x] <= threshold;
        // Dropping single pixels keeps a lone speck from bridging the gap between two lines.
        rows[y - rect.top] = inked <= 1 ? 0 : inked;
    }
    struct Run {
        int start, end;
    };
    Run runs[kMaxLineRuns];
    int runCount = 0;
    for (int y = rect.top; y < rect.bottom;) {
        if (rows[y - rect.top] == 0) {
            ++y;
            continue;
        }
        const int start = y;
        while (y < rect.bottom && rows[y - rect.top] > 0) ++y;
        if (y >= rect.bottom) break; // still open at the bottom bound: dropped
        if (runCount == kMaxLineRuns) return false;
        runs[runCount++] = {start, y};
        ++y; // resume after the empty row that ended the run
    }
    // The lineCount test also protects the division below, since no runs and a count of 0 would
    // otherwise match.
    if (runCount != lineCount || lineCount <= 0) return false;

    int heights = 0;
    for (int k = 0; k < runCount; ++k) heights += runs[k].end - runs[k].start;
    const int average = heights / lineCount;
    const int lineHeight = average + 8;
    // Holds whenever the average is 8 rows or less, so lines must average at least 9.
    if (lineHeight >= 2 * average) return false;
    int tops[kMaxLineRuns];
    for (int k = 0; k < runCount; ++k) {
        const int runHeight = runs[k].end - runs[k].start;
        // Centres the run in the padded height: with an average of 22, a run of 21 rows gets 4
        // above and 5 below, 30 in all. A run 10 or more rows taller than the average makes this
        // negative and fails the split.
        const int above = (average - runHeight + 8) / 2;
        if (above < 0) return false;
        tops[k] = std::max(0, runs[k].start - above);
        const int newEnd = runs[k].end + (average - runHeight + 8 - above);
        const int limit = k + 1 < runCount ? runs[k + 1].start : rect.bottom;
        // The padding below must end before the next line's ink begins, or that line would show up
        // in this strip.
        if (newEnd >= limit) return false;
        // A short line padded at the top edge would reach below the region: never read past it.
        if (tops[k] + lineHeight > height) return false;
    }
    const std::size_t stackedWidth = static_cast<std::size_t>(lineCount) * static_cast<std::size_t>(width);
    if (stackedWidth * static_cast<std::size_t>(lineHeight) > stacked_.size()) return false;
    // Line k fills columns k x width to (k + 1) x width - 1, so reading order becomes left to
    // right.
    for (int r = 0; r < lineHeight; ++r)
        for (int k = 0; k < lineCount; ++k)
            std::memcpy(stacked_.data() + static_cast<std::size_t>(r) * stackedWidth + static_cast<std::size_t>(k) * static_cast<std::size_t>(width),
                        region + static_cast<std::size_t>(tops[k] + r) * static_cast<std::size_t>(width), static_cast<std::size_t>(width));
    stacked = {stacked_.data(), static_cast<int>(stackedWidth), lineHeight, static_cast<int>(stackedWidth)};
    return true;
}

bool Segmenter::segmentColumns(const PassImage& image, const MarginRect& rect, int threshold, std::vector<CharBox>& boxes) {
    boxes.clear();
    // A rectangle too narrow or too wide counts as success with no boxes, unlike a spent pool.
    if (rect.right < rect.left || rect.right - rect.left + 1 > kMaxProfileEntries) return true;
    int* columns = profile_.data();
    const int count = rect.right - rect.left + 1;
    // addInk only adds, and the table still holds counts from the line split or an earlier pass.
    std::fill(columns, columns + count, 0);
    for (int y = rect.top; y <= rect.bottom; ++y)
        addInk(columns, image.pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.stride) + rect.left, count, threshold);
    bool open = false;
    for (int x = rect.left; x <= rect.right; ++x) {
        const int ink = columns[x - rect.left];
        if (open) {
            if (ink == 0) {
                // Bounds are inclusive: ink in columns 5 to 7 and none in 8 gives left 5, right 7.
                boxes.back().right = x - 1;
                open = false;
                // The pool is spent: columns left over fail the pass, ink or not.
                if (static_cast<int>(boxes.size()) == kBoxPoolSize && x < rect.right) {
                    boxes.clear();
                    return false;
                }
            } else {
                boxes.back().inkCount += ink;
            }
            continue;
        }
        if (ink > 0 && (x == rect.left || columns[x - 1 - rect.left] == 0)) {
            // A new box needs a free record of the pool.
            if (static_cast<int>(boxes.size()) == kBoxPoolSize) {
                boxes.clear();
                return false;
            }
            CharBox box;
            box.left = x;
            box.inkCount = ink;
            // Provisional full height; tightenBox narrows it and sets the box sizes.
            box.top = rect.top;
            box.bottom = rect.bottom;
            boxes.push_back(box);
            open = true;
        }
    }
    // Ink reaching the last column has no empty column after it to close the box.
    if (open) boxes.back().right = rect.right;
    return true;
}

bool Segmenter::segmentPass(const std::uint8_t* region, int width, int height, int threshold, int lineCount,
                            std::vector<CharBox>& boxes, PassImage& passImage) {
    boxes.clear();
    passImage = {region, width, height, width};
    if (lineCount > 1 && !splitLines(region, width, height, marginRect(width, height), threshold, lineCount, passImage)) return false;
    // The margins are taken anew from passImage, because a stacked image has its own width and
    // height.
    if (!segmentColumns(passImage, marginRect(passImage.width, passImage.height), threshold, boxes)) return false;
    // inkCount stays right, since shrinking removes only inkless rows and columns.
    for (auto& box : boxes) tightenBox(box, passImage, threshold);
    return true;
}

// The lambdas read the box as it changes, so the column tests scan only the rows already kept. A
// box without ink keeps its bounds.
void tightenBox(CharBox& box, const PassImage& image, int threshold) {
    auto ink = [&](int y, int x) { return image.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.stride) + static_cast<std::size_t>(x)] <= threshold; };
    auto rowHasInk = [&](int y) {
        for (int x = box.left; x <= box.right; ++x)
            if (ink(y, x)) return true;
        return false;
    };
    auto columnHasInk = [&](int x) {
        for (int y = box.top; y <= box.bottom; ++y)
            if (ink(y, x)) return true;
        return false;
    };
    for (int y = box.top; y <= box.bottom; ++y)
        if (rowHasInk(y)) {
            box.top = y;
            break;
        }
    for (int y = box.bottom; y >= box.top; --y)
        if (rowHasInk(y)) {
            box.bottom = y;
            break;
        }
    for (int x = box.left; x <= box.right; ++x)
        if (columnHasInk(x)) {
            box.left = x;
            break;
        }
    for (int x = box.right; x >= box.left; --x)
        if (columnHasInk(x)) {
            box.right = x;
            break;
        }
    box.boxHeight = box.bottom - box.top + 1;
    box.boxWidth = box.right - box.left + 1;
}

namespace {

// out[i] = 1 where pixels[i] is ink, else 0, for i < n; the two never overlap.
CARDSCAN_AVX2_CLONES void
binarise(std::uint8_t* __restrict out, const std::uint8_t* __restrict pixels, int n, int threshold) {
    for (int i = 0; i < n; ++i) out[i] = pixels[i] <= threshold ? 1 : 0;
}

} // namespace

// Rows are packed: in a box 5 wide, row 2 starts at out + 10. A box not yet tightened has size 0
// and writes nothing.
void boxImage(const CharBox& box, const PassImage& image, int threshold, std::uint8_t* out) {
    for (int y = 0; y < box.boxHeight; ++y, out += box.boxWidth)
        binarise(out, image.pixels + static_cast<std::size_t>(box.top + y) * static_cast<std::size_t>(image.stride) + static_cast<std::size_t>(box.left),
                 box.boxWidth, threshold);
}

} // namespace permitscan
