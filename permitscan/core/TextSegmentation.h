#pragma once
// One threshold pass over a text region: the Otsu threshold and its ladder, the joining of a
// multi-line region into one long line, the cutting into character boxes by the column profile,
// and the shrinking of each box to its ink. A pixel is ink at threshold T when its grey level is
// at most T.

#include <array>
#include <cstdint>
#include <vector>

namespace permitscan {

// The reading parameters of one text field.
struct LineParams {
    std::int32_t minCharWidth = 3;
    std::int32_t minCharHeight = 3;
    std::int32_t lineCount = 1;
    std::int32_t keepUnknown = 1;
};

// Rows top..bottom and columns left..right of an image; which bounds are inclusive depends on the
// user (the column cut includes all four, the line split excludes bottom and right).
struct MarginRect {
    int top = 0, bottom = 0, left = 0, right = 0;
};

// top 1, bottom h - 3, left 1, right w - 2.
MarginRect marginRect(int width, int height);

// The threshold (1..254) that best splits the grey levels in two classes; the last of equal
// maxima wins. -1 for an empty region.
int otsuThreshold(const std::uint8_t* pixels, int width, int height);

// t, t+16, t-16, t-32, t+32, t-48, t+48, ... t+112, each clamped to 0..255.
std::array<int, 15> thresholdLadder(int t);

// The result of a classification, filled in by the field reader.
struct CharCandidate {
    std::int32_t classIndex = -1;
    std::uint8_t labelBytes[2] = {0, 0};
    std::int32_t distance = 0;
    float confidence = 0;
    std::int32_t prototypeIndex = 0;
};

struct CharBox {
    int top = 0, bottom = 0, left = 0, right = 0; // inclusive
    int boxHeight = 0, boxWidth = 0;
    int inkCount = 0;
    CharCandidate candidate;
};

inline constexpr int kBoxPoolSize = 512;
inline constexpr std::size_t kMaxStackedBytes = 1048576;
inline constexpr int kMaxProfileEntries = 8196;
inline constexpr int kMaxLineRuns = 126;

// The image one pass works on: the region itself, or the lines of a multi-line region side by side.
struct PassImage {
    const std::uint8_t* pixels = nullptr;
    int width = 0, height = 0, stride = 0;
};

// Reusable storage of the passes: the stacked-lines image, the count table and the box list.
class Segmenter {
public:
    Segmenter();

    // Joins the `lineCount` text lines of a region (rows top..bottom - 1, columns left..right - 1
    // of `rect`) side by side, each padded to the average line height + 8 rows. False when the
    // lines are not `lineCount` separate runs of rows or cannot be padded apart.
    bool splitLines(const std::uint8_t* region, int width, int height, const MarginRect& rect, int threshold,
                    int lineCount, PassImage& stacked);

    // Cuts the rectangle (bounds inclusive) into boxes at the column runs of ink, left to right.
    // False (and no boxes) when more than 512 boxes arise.
    bool segmentColumns(const PassImage& image, const MarginRect& rect, int threshold, std::vector<CharBox>& boxes);

    // The boxes of one pass over a region: its own margins for one line, the stacked lines for
    // several. False when the lines cannot be split or the columns cut; `boxes` is then empty.
    bool segmentPass(const std::uint8_t* region, int width, int height, int threshold, int lineCount,
                     std::vector<CharBox>& boxes, PassImage& passImage);

private:
    std::vector<std::uint8_t> stacked_;
    std::vector<int> profile_;
};

// Shrinks the box to the rows, then the columns, that hold ink; sets boxHeight and boxWidth.
void tightenBox(CharBox& box, const PassImage& image, int threshold);

// The box as the classifier sees it: boxWidth x boxHeight bytes, 1 for ink, 0 otherwise.
void boxImage(const CharBox& box, const PassImage& image, int threshold, std::uint8_t* out);

} // namespace permitscan
