#pragma once
// Straightening a card that lay skewed on the scanner bed, before the crop: its angle comes from
// the line segments of its long edges (the detector's segments, which the right-edge search needs
// anyway), and the image is turned about the card's centre so that the crop finds an upright card
// where it finds a straight one.
//
// Angles are in degrees, positive when the card is turned clockwise as the image is viewed (row 0
// at the top): a long edge of a card at angle a runs with slope tan(a) in image rows per column.

#include "EdgeSearch.h"
#include "LineSegmentDetector.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace cardtrim {

// The largest skew measured: beyond it a near-horizontal segment is not taken for a long edge.
// A feeder's guides allow about a degree; five leaves room and stays far from any vertical edge.
inline constexpr double kMaxSkewDegrees = 5.0;

// At or below this angle the image is left as it is: the crop's own tolerance covers it (a
// 0.1 degree turn moves the far end of a 300 dpi card by under 2 rows), and the resampling would
// only soften the print.
inline constexpr double kDeskewThresholdDegrees = 0.1;

struct CardSkew {
    double degrees = 0; // the card's angle (see above)
    double centreX = 0; // the point to turn about, in pixels: the middle of the long edges' extent
                        // across, and the middle between the two edges down
    double centreY = 0;
};

// The card's angle from the segments: those within kMaxSkewDegrees of horizontal and at least a
// third of the nominal card width long are taken for pieces of the long edges (printed rules on
// the card, which lie parallel to them, count too). Shorter ones, down to a twelfth of the width,
// that lie along one line (within half a degree, and 3 pixels of the line carried on) are joined
// first, and count as one piece when together they reach the third: a rotated edge with hard
// steps comes out of the detector in such pieces. The angle is their mean weighted by the
// square of their length (an end point's error tilts a segment in inverse proportion to its
// length), over those within half a degree of the longest. Nothing when no segment qualifies.
std::optional<CardSkew> measureSkew(const lsd::LineSegment* segments, std::size_t count,
                                    std::int32_t cardWidth, std::int32_t imageWidth,
                                    std::int32_t imageHeight);

// The colour to fill in where a turned image has no source pixels: the mean of each byte over the
// pixel columns 5 to 14, where the crop measures the bed's brightness. Needs width >= 15.
struct Colour {
    std::uint8_t bytes[3];
};
Colour bedColour(const SourceImage& image);

// Where the upright card goes. A turned card's outline is higher and wider than the card; the
// upright card keeps the margins that outline had from the top and the left of the image, and the
// rows the turn added are left out at the bottom, so that the card's top and bottom edges lie as
// close to the image's borders as the crop's row scans expect (within 20 rows). The card's size is
// the nominal width and the ID-1 card's proportions.
struct UprightFrame {
    double centreX = 0, centreY = 0; // the card's centre in the upright image
    std::int32_t height = 0;         // rows of the upright image (at most the source's, at least 1)
};
UprightFrame uprightFrame(const CardSkew& skew, std::int32_t cardWidth, std::int32_t imageHeight);

// `image` turned by -skew.degrees into `out`, frame.height rows of the source's width and stride
// (padding bytes zero): the source around the skew's centre lands around the frame's centre. Each
// output pixel is the bilinear mix of the four source pixels around the point it comes from, and
// `fill` where that point lies outside the image.
void straighten(const SourceImage& image, const CardSkew& skew, const UprightFrame& frame, Colour fill,
                std::uint8_t* out);

} // namespace cardtrim
