#pragma once
// Turns a nominal card side into what a scanner delivers: scaled to the scan resolution, laid on
// the dark bed at an offset, with sensor noise, blur, and brightness and contrast changes.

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

struct Scan {
    platform::Image image;
    CardRect card;
};

// Millimetres to pixels at a resolution, rounded.
int millimetresToPixels(double mm, int dpi);

// The card (a canvas-sized image with its rounded-outline mask) scaled from the design's
// resolution to `dpi` by area averaging and laid on the bed at the given offset in millimetres.
Scan layOnBed(const platform::Image& card, const std::vector<std::uint8_t>& mask, const CardDesign& design, int dpi,
              double leftMm, double topMm);

// A random offset within the design's ranges.
Scan layOnBedAtRandom(const platform::Image& card, const std::vector<std::uint8_t>& mask, const CardDesign& design,
                      int dpi, toolsupport::Random& random);

// Applies the distortions in place (blur, then brightness and contrast, then noise).
void distort(platform::Image& image, const Distortions& distortions, toolsupport::Random& random);

// The image moved by (dx, dy) pixels; the uncovered border repeats the nearest edge pixels.
platform::Image shifted(const platform::Image& image, int dx, int dy);

// `top` above `bottom` in one image (the wider width; a narrower one is padded with black).
platform::Image stacked(const platform::Image& top, const platform::Image& bottom);

} // namespace cardsynth
