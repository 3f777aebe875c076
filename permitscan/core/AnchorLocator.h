#pragma once
// Finding a printed anchor by normalised cross-correlation: a diamond search started from a
// coarse grid of points over a window around the anchor's expected place.

#include "AnchorTemplates.h"
#include "GreyImage.h"

#include <cstdint>
#include <vector>

namespace permitscan {

struct MatchResult {
    int status = 0;  // 0 searched; 1 window smaller than the template; 2 no memory
    int best = -1;   // best score (-100..100), -1 when no position was scored
    int bestRow = 0; // top-left corner of the best block in the window
    int bestColumn = 0;
    int centreRow = 0; // its centre: + height / 2, + width / 2
    int centreColumn = 0;
};

// The integer normalised cross-correlation of a template with every visited block of a window
// (height x width bytes, top row first), maximised by diamond search.
MatchResult matchTemplate(const std::uint8_t* window, int height, int width, const std::uint8_t* pixels,
                          int templateHeight, int templateWidth);

// Every valid position of the window scored with the same integers as matchTemplate; the best is
// the first highest score in row order (-1 when every score is below -1).
MatchResult matchExhaustively(const std::uint8_t* window, int height, int width, const std::uint8_t* pixels,
                              int templateHeight, int templateWidth);

// matchExhaustively's result when its best score reaches `accept` (> 0): the same score at the
// same position. Otherwise a best below `accept`, not necessarily the same: positions proven
// below it are not scored to the end.
MatchResult matchExhaustivelyReaching(const std::uint8_t* window, int height, int width, const std::uint8_t* pixels,
                                      int templateHeight, int templateWidth, int accept);

struct AnchorResult {
    int status = 0; // 0 found; 4 no template matched; 7 a window could not be cut
    int anchorIndex = -1;
    int anchorSide = 0;
    int x = 0, y = 0; // top-left corner of the anchor in the image
    int score = -1;
};

// The search window of a template in an image: three template sizes wide and high, starting one
// template size before the expected place; a window reaching the image's right or bottom edge
// has width (or height) 0.
Rect searchWindow(const AnchorTemplate& anchor, int imageWidth, int imageHeight);

// Tries the templates in order and takes the first whose best score reaches 75: the diamond search
// first, and where it ends below 75 the exhaustive one.
AnchorResult locateAnchor(const GreyView& image, const std::array<AnchorTemplate, 4>& templates);

inline constexpr int kAcceptScore = 75;
inline constexpr int kEarlyStopScore = 95;

} // namespace permitscan
