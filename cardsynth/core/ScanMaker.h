#pragma once
// Turns a nominal card side into what a scanner delivers: scaled to the scan resolution, laid on
// the dark bed at an offset and possibly turned by a small angle, with sensor noise, blur, and
// brightness and contrast changes.

#include "CardDesign.h"
#include "Random.h"
#include "platform/Image.h"

#include <vector>

namespace cardsynth {

struct Distortions {
    double noiseSigma = 0;    // grey levels
    double blurSigma = 0;     // pixels
    double brightness = 0;    // added grey levels
    double contrast = 1;      // gain around mid-grey
};

// Where the card lies in a scan: left and top inclusive, right and bottom exclusive.
struct CardRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// A point in scan pixels: (0, 0) is the top-left corner of the first pixel.
struct Point {
    double x = 0, y = 0;
};

struct Scan {
    platform::Image image;
    CardRect card;              // where the card lies before it is turned
    double skewDegrees = 0;     // the card's turn about its centre, clockwise as the scan is viewed
    Point corners[4];           // the turned card's top-left, top-right, bottom-right, bottom-left
};

// Millimetres to pixels at a resolution, rounded.
int millimetresToPixels(double mm, int dpi);

// The card (a canvas-sized image with its rounded-outline mask) scaled from the design's
// resolution to `dpi` by area averaging and laid on the bed at the given offset in millimetres.
// A non-zero skew turns it about its centre (bicubic) as a feeder with that much play does; the
// bed then grows by what the turned card's bounding box adds to the card's size, half on each
// side, so that the whole card stays on it with the margins of the offset.
Scan layOnBed(const platform::Image& card, const std::vector<std::uint8_t>& mask, const CardDesign& design, int dpi,
              double leftMm, double topMm, double skewDegrees = 0);

// A random offset within the design's ranges (the random numbers drawn do not depend on the skew).
Scan layOnBedAtRandom(const platform::Image& card, const std::vector<std::uint8_t>& mask, const CardDesign& design,
                      int dpi, toolsupport::Random& random, double skewDegrees = 0);

// Applies the distortions in place (blur, then brightness and contrast, then noise).
void distort(platform::Image& image, const Distortions& distortions, toolsupport::Random& random);

// The image moved by (dx, dy) pixels; the uncovered border repeats the nearest edge pixels.
platform::Image shifted(const platform::Image& image, int dx, int dy);

// `top` above `bottom` in one image (the wider width; a narrower one is padded with black).
platform::Image stacked(const platform::Image& top, const platform::Image& bottom);

} // namespace cardsynth
