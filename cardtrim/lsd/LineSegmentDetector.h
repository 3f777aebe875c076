#pragma once
// LSD, the a-contrario line segment detector of R. Grompone von Gioi, J. Jakubowicz, J.-M. Morel and
// G. Randall ("LSD: a Line Segment Detector", Image Processing On Line, 2012), as the crop library
// uses it: 1024 gradient bins, no region-label output.
//
// The detector never ends the process. Where the published program would stop with an error, it
// writes "LSD Error: <message>\n" on the standard error stream and reports the failure to its caller.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace cardtrim::lsd {

// One detected segment: seven doubles back to back, in input-image pixels.
struct LineSegment {
    double x1, y1; // first end
    double x2, y2; // second end; the ends follow the gradient orientation, x1 <= x2 is not implied
    double width;  // width of the segment's rectangle
    double p;      // angle-precision probability of the final rectangle (0.125, possibly halved)
    double logNfa; // -log10(number of false alarms), always > 0 for a reported segment
};
static_assert(sizeof(LineSegment) == 7 * sizeof(double));

// The detector's parameters; the defaults are the crop library's.
struct Parameters {
    double scale = 0.8;            // down-sampling factor before the gradient
    double sigmaScale = 0.6;       // Gaussian sigma = sigmaScale / scale when scale < 1
    double quant = 2.0;            // bound on the gradient quantisation error
    double angleThreshold = 22.5;  // angle tolerance, degrees
    double logEps = 0.0;           // acceptance threshold on -log10(NFA)
    double densityThreshold = 0.7; // minimal density of region points in a rectangle
};

// The detector's work is bounded, so that it finishes in bounded time on any image. Its work is
// counted in pixel visits of region growing and rectangle refinement; card scans need at most 2
// per pixel of the working (down-sampled) image, while periodic patterns such as the stripes of a
// failing sensor need thousands, growing with the image size. A detection that passes
// kWorkBudgetPerPixel per working pixel (and kWorkBudgetFloor in all) fails with this message.
inline constexpr std::uint64_t kWorkBudgetPerPixel = 50;
inline constexpr std::uint64_t kWorkBudgetFloor = 1u << 20;
inline constexpr const char* kWorkBudgetMessage =
    "work budget exceeded: the image is too regular (stripes or checks?) to finish.";

// Working storage that can be kept between calls, so that repeated calls on images of similar
// size do not allocate again. Its content never influences a result.
class Workspace {
  public:
    Workspace();
    ~Workspace();
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    struct Buffers;
    Buffers& buffers() { return *buffers_; }

    // The work of the last detection run with this workspace (also one stopped at the budget):
    // pixel visits of region growing and rectangle refinement per pixel of the working image.
    double lastWorkPerPixel() const;
    // Whether the last detection stopped because its work passed the budget.
    bool lastPassedTheBudget() const;

  private:
    std::unique_ptr<Buffers> buffers_;
};

// Detects the segments of an X x Y image of doubles (row-major, the pixel (x, y) at y * X + x).
// On success returns true and replaces `segments` with the list, in detection order. On an error
// (invalid arguments, memory, the work budget) writes "LSD Error: %s\n" on stderr, leaves `segments` empty
// and returns false. Never throws.
bool detectSegments(const double* image, int X, int Y, const Parameters& parameters,
                    std::vector<LineSegment>& segments) noexcept;
bool detectSegments(const double* image, int X, int Y, const Parameters& parameters,
                    std::vector<LineSegment>& segments, Workspace& workspace) noexcept;

// The same on one byte of each pixel of someone else's image, read in place: the value of pixel
// (x, y) is data[y * rowStride + x * pixelStride] (for example byte 0 of a 24-bit bitmap row:
// pixelStride 3). The segments are those of the same values given as doubles.
struct BytePlane {
    const std::uint8_t* data;
    int width;
    int height;
    std::size_t rowStride;
    std::size_t pixelStride;
};
bool detectSegments(const BytePlane& image, const Parameters& parameters, std::vector<LineSegment>& segments,
                    Workspace& workspace) noexcept;

} // namespace cardtrim::lsd
