#pragma once
// Card scans drawn for the tests: a card picture at 300 dpi (1012 x 638, the reference design's
// canvas), scaled to the scan resolution and laid on the scanner's dark bed at a given offset, with
// scanner noise. Sizes follow the design's scan section: a bed of 92 x 55.6 mm of colour 22, the
// card 1 to 5 mm from the left and 0.3 to 1.2 mm from the top, millimetres converted to pixels at
// the resolution and rounded. A placement may turn the card by a small angle.

#include "EdgeSearch.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cardtrim::fixture {

// A picture in bitmap byte order (blue, green, red), rows packed.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgr;
};

// A card side drawn here: light background, labels, text lines, a photo box, rounded corners.
Picture drawnCard();

// The reference renders of the six card sides: the permits' from data/reference, the identity
// card's from cardtrim/tests/data (CARDSCAN_SOURCE_DIR names the repository root); none when
// the variable is not set.
std::vector<Picture> referenceCards();

// A scan in the crop library's layout: 24-bit rows padded to 4 bytes, row 0 first.
struct Scan {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t dpi = 0;
    std::size_t stride = 0;
    std::vector<std::uint8_t> bytes;
    CardRect card{}; // where the card lies: left, top inclusive; right, bottom exclusive

    std::uint8_t* pixel(int x, int y) {
        return bytes.data() + static_cast<std::size_t>(y) * stride + 3 * static_cast<std::size_t>(x);
    }
};

struct Placement {
    std::int32_t dpi = 300;
    double leftMm = 3.0;
    double topMm = 0.7;
    int noise = 6;          // amplitude of the uniform noise added to every byte
    std::uint8_t bed = 22;  // colour of the scanner's bed
    std::uint32_t seed = 1; // of the noise
    // The card turned about its centre, degrees, clockwise as the scan is viewed. The bed then
    // grows by what the turned card's bounding box adds to its size, half on each side, so the
    // card keeps its margins; `card` is where the card lies before it is turned.
    double skewDegrees = 0;
};

// A placement at random within the design's ranges.
Placement randomPlacement(std::int32_t dpi, std::uint32_t seed);

Scan drawScan(const Picture& card, const Placement& placement);

} // namespace cardtrim::fixture
