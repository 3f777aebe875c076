#pragma once
// The inner pieces of the line segment detector, visible to its own tests. Nothing here is part of
// the crop library's interface.

#include <cmath>

namespace cardtrim::lsd::detail {

// An internal error of the detector: carried up to detectSegments, which reports it and fails.
struct LsdError {
    const char* message;
};
[[noreturn]] void fail(const char* message);

// a and b are equal up to a relative error of 100 machine epsilons (values below DBL_MIN are
// compared as if they were DBL_MIN). Every comparison of computed doubles for equality goes
// through here.
bool doubleEqual(double a, double b);

// log(Gamma(x)) for x > 0. Lanczos' series with 7 coefficients is accurate to about 1e-10 for
// small x; Windschitl's closed form is cheaper and as good above 15.
double logGammaLanczos(double x);
double logGammaWindschitl(double x);
inline double logGamma(double x) {
    return x > 15.0 ? logGammaWindschitl(x) : logGammaLanczos(x);
}

// -log10(NFA) of a rectangle with n pixels of which k are aligned at probability p, for a number
// of tests 10^logNT (paper, section 2.3): -log10(tail of Binomial(n, p) from k) - logNT.
double nfa(int n, int k, double p, double logNT);

// A sampled Gaussian of `size` taps centred at `mean` (in tap units), normalised to sum 1.
void gaussianKernel(double* values, int size, double sigma, double mean);

// A rectangle around a segment (paper, section 2.4): the segment from (x1, y1) to (x2, y2), the
// width across it, the centre, the orientation theta with its unit vector (dx, dy), the angle
// tolerance prec and the probability p = prec / pi of a random angle falling within it.
struct Rect {
    double x1, y1, x2, y2;
    double width;
    double x, y;
    double theta;
    double dx, dy;
    double prec;
    double p;
};

// The integer points (x, y) inside a rectangle, column by column: x runs from ceil of the left-most
// corner to the right-most corner, and in each column y runs from ceil of the lower side to the
// upper side. The sides are the two corner-to-corner chains from the left-most to the right-most
// corner.
class RectIterator {
  public:
    explicit RectIterator(const Rect& rect);
    bool done() const { return static_cast<double>(x_) > vx_[2]; }
    void next();
    int x() const { return x_; }
    int y() const { return y_; }

  private:
    double vx_[4]; // corners in circular order, the left-most first
    double vy_[4];
    double ys_, ye_; // lower and upper y of the current column
    int x_, y_;
};

// Linear interpolation of the lower (upper) side between two corners at abscissa x; on a vertical
// side the smaller (larger) of the two ordinates.
double interpolateLow(double x, double x1, double y1, double x2, double y2);
double interpolateHigh(double x, double x1, double y1, double x2, double y2);

} // namespace cardtrim::lsd::detail
