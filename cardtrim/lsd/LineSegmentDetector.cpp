// The LSD line segment detector (R. Grompone von Gioi, J. Jakubowicz, J.-M. Morel, G. Randall,
// "LSD: a Line Segment Detector", Image Processing On Line 2 (2012), pp. 35-55), written in the
// method's order: helpers, numerical functions, the validation test, rectangles, down-sampling,
// gradient and pseudo-ordering, regions, refinement, improvement, and the detector itself.
//
// Every quantity is computed with the same operations in the same order as the published method,
// so that the output is the same list of segments, bit for bit, as the authors' program gives with
// the same parameters. The speed comes from the data layout only, never from a different formula:
// row-major passes, kernels and mirror indices computed once per output column and row, x-filtered
// rows kept in a small ring, angles written over the working image, a counting sort of the pixels
// that can seed a region instead of a linked list of all pixels, and buffers that are neither
// cleared before use nor (with a Workspace kept by the caller) allocated again.

#include "LineSegmentDetector.h"
#include "LsdInternals.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>
#include <stdexcept>

namespace cardtrim::lsd {

namespace detail {

// ---- Helpers -------------------------------------------------------------------------------------

// A pixel whose gradient angle is not defined (its gradient is too small to be trusted).
constexpr double kNotDefined = -1024.0;
// 3 pi / 2 and 2 pi as the method writes them (to 12 significant digits, not to full precision:
// the angle comparisons below depend on these exact values).
constexpr double k3Pi2 = 4.71238898038;
constexpr double k2Pi = 6.28318530718;
constexpr double kPi = 3.14159265358979323846;
constexpr double kLn10 = 2.30258509299404568402;
// Relative tolerance of doubleEqual, in machine epsilons.
constexpr double kRelativeErrorFactor = 100.0;

void fail(const char* message) {
    throw LsdError{message};
}

bool doubleEqual(double a, double b) {
    if (a == b) return true;
    double difference = std::fabs(a - b);
    double aa = std::fabs(a);
    double bb = std::fabs(b);
    double largest = aa > bb ? aa : bb;
    // Values too close to zero are compared with DBL_MIN, so that they count as equal to it.
    if (largest < DBL_MIN) largest = DBL_MIN;
    return difference / largest <= kRelativeErrorFactor * DBL_EPSILON;
}

namespace {

// Euclidean distance between (x1, y1) and (x2, y2).
inline double distance(double x1, double y1, double x2, double y2) {
    return std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
}

// |a - b| brought into [0, pi] with steps of 2 pi.
inline double angleDiff(double a, double b) {
    a -= b;
    while (a <= -kPi)
        a += k2Pi;
    while (a > kPi)
        a -= k2Pi;
    if (a < 0.0) a = -a;
    return a;
}

// a - b brought into (-pi, pi] with steps of 2 pi.
inline double angleDiffSigned(double a, double b) {
    a -= b;
    while (a <= -kPi)
        a += k2Pi;
    while (a > kPi)
        a -= k2Pi;
    return a;
}

// Angle `a` lies within `prec` of `theta` (both in [-pi, pi]); an undefined angle never does.
// The difference is folded once: beyond 3 pi / 2 the two angles are close across the +-pi cut.
inline bool isAligned(double a, double theta, double prec) {
    if (a == kNotDefined) return false; // the exact marker value, not a computed one
    theta -= a;
    if (theta < 0.0) theta = -theta;
    if (theta > k3Pi2) {
        theta -= k2Pi;
        if (theta < 0.0) theta = -theta;
    }
    return theta <= prec;
}

} // namespace

// ---- Numerical functions: log-gamma and the binomial tail ------------------------------------------

// Lanczos' approximation (paper, section 2.3 and "Numerical Recipes"):
//   log Gamma(x) = (x + 0.5) log(x + 5.5) - (x + 5.5) + log(sum_n q_n x^n) - sum_n log(x + n),
// n = 0..6, with the seven coefficients q_n below.
double logGammaLanczos(double x) {
    static const double q[7] = {75122.6331530, 80916.6278952, 36308.2951477, 8687.24529705,
                                1168.92649479, 83.8676043424, 2.50662827511};
    double a = (x + 0.5) * std::log(x + 5.5) - (x + 5.5);
    double b = 0.0;
    for (int n = 0; n < 7; ++n) {
        a -= std::log(x + static_cast<double>(n));
        b += q[n] * std::pow(x, static_cast<double>(n));
    }
    return a + std::log(b);
}

// Windschitl's approximation:
//   log Gamma(x) = 0.5 log(2 pi) + (x - 0.5) log x - x + 0.5 x log(x sinh(1/x) + 1 / (810 x^6)).
double logGammaWindschitl(double x) {
    return 0.918938533204673 + (x - 0.5) * std::log(x) - x +
           0.5 * x * std::log(x * std::sinh(1 / x) + 1 / (810.0 * std::pow(x, 6.0)));
}

namespace {

// 1/i for i < 100000, so that the tail summation multiplies instead of dividing.
constexpr int kInverseTableSize = 100000;
struct InverseTable {
    double values[kInverseTableSize];
    InverseTable() {
        values[0] = 0.0;
        for (int i = 1; i < kInverseTableSize; ++i)
            values[i] = 1.0 / static_cast<double>(i);
    }
};
const InverseTable& inverses() {
    static const InverseTable table; // filled once, thread-safely, on first use
    return table;
}

} // namespace

// -log10(NFA) = -log10(B(n, k, p)) - logNT, where B is the binomial tail
//   B(n, k, p) = sum_{i=k}^{n} C(n, i) p^i (1 - p)^(n - i).
// The first term comes from log-gamma; each following one from the previous by
//   term_i = term_{i-1} (n - i + 1) / i * p / (1 - p).
// Once (n - i + 1) / i < 1 the ratios decrease, so the remaining terms are bounded by a geometric
// series; the sum stops when that bound is below 10 % of the result's own error allowance,
// 0.1 |-log10(tail) - logNT| tail (the derivative of -log10 at the tail).
double nfa(int n, int k, double p, double logNT) {
    const double tolerance = 0.1;
    if (n < 0 || k < 0 || k > n || p <= 0.0 || p >= 1.0) fail("nfa: wrong n, k or p values.");

    if (n == 0 || k == 0) return -logNT;
    if (n == k) return -logNT - static_cast<double>(n) * std::log10(p);

    const double pTerm = p / (1.0 - p);
    const double log1term = logGamma(static_cast<double>(n) + 1.0) - logGamma(static_cast<double>(k) + 1.0) -
                            logGamma(static_cast<double>(n - k) + 1.0) +
                            static_cast<double>(k) * std::log(p) +
                            static_cast<double>(n - k) * std::log(1.0 - p);
    double term = std::exp(log1term);

    if (doubleEqual(term, 0.0)) {
        // The first term vanishes: past the mean (k > n p) it dominates the tail, before the mean
        // the tail is about 1.
        if (static_cast<double>(k) > static_cast<double>(n) * p) return -log1term / kLn10 - logNT;
        return -logNT;
    }

    const InverseTable& table = inverses();
    double binTail = term;
    for (int i = k + 1; i <= n; ++i) {
        const double inverse = i < kInverseTableSize ? table.values[i] : 1.0 / static_cast<double>(i);
        const double binTerm = static_cast<double>(n - i + 1) * inverse;
        const double multTerm = binTerm * pTerm;
        term *= multTerm;
        binTail += term;
        if (binTerm < 1.0) {
            const double err =
                term * ((1.0 - std::pow(multTerm, static_cast<double>(n - i + 1))) / (1.0 - multTerm) - 1.0);
            if (err < tolerance * std::fabs(-std::log10(binTail) - logNT) * binTail) break;
        }
    }
    return -std::log10(binTail) - logNT;
}

// ---- Rectangles -----------------------------------------------------------------------------------

double interpolateLow(double x, double x1, double y1, double x2, double y2) {
    if (x1 > x2 || x < x1 || x > x2) fail("inter_low: unsuitable input, 'x1>x2' or 'x<x1' or 'x>x2'.");
    if (doubleEqual(x1, x2) && y1 < y2) return y1;
    if (doubleEqual(x1, x2) && y1 > y2) return y2;
    return y1 + (x - x1) * (y2 - y1) / (x2 - x1);
}

double interpolateHigh(double x, double x1, double y1, double x2, double y2) {
    if (x1 > x2 || x < x1 || x > x2) fail("inter_hi: unsuitable input, 'x1>x2' or 'x<x1' or 'x>x2'.");
    if (doubleEqual(x1, x2) && y1 < y2) return y2;
    if (doubleEqual(x1, x2) && y1 > y2) return y1;
    return y1 + (x - x1) * (y2 - y1) / (x2 - x1);
}

RectIterator::RectIterator(const Rect& r) {
    // The corners in circular order: the two ends moved by +-width/2 across the segment.
    double vx[4], vy[4];
    vx[0] = r.x1 - r.dy * r.width / 2.0;
    vy[0] = r.y1 + r.dx * r.width / 2.0;
    vx[1] = r.x2 - r.dy * r.width / 2.0;
    vy[1] = r.y2 + r.dx * r.width / 2.0;
    vx[2] = r.x2 + r.dy * r.width / 2.0;
    vy[2] = r.y2 - r.dx * r.width / 2.0;
    vx[3] = r.x1 + r.dy * r.width / 2.0;
    vy[3] = r.y1 - r.dx * r.width / 2.0;

    // Rotate the order so that corner 0 has the smallest x (on a vertical side, the larger y);
    // then 0-1-2 is the upper chain and 0-3-2 the lower one.
    int offset;
    if (r.x1 < r.x2 && r.y1 <= r.y2)
        offset = 0;
    else if (r.x1 >= r.x2 && r.y1 < r.y2)
        offset = 1;
    else if (r.x1 > r.x2 && r.y1 >= r.y2)
        offset = 2;
    else
        offset = 3;
    for (int n = 0; n < 4; ++n) {
        vx_[n] = vx[(offset + n) % 4];
        vy_[n] = vy[(offset + n) % 4];
    }

    // A rectangle with a coordinate that is not finite (only absurd input values give one) holds
    // no points; the conversions to int below need finite values.
    bool finite = true;
    for (int n = 0; n < 4; ++n)
        finite = finite && std::isfinite(vx_[n]) && std::isfinite(vy_[n]);
    if (!finite || vx_[0] < INT_MIN / 2 || vx_[2] > INT_MAX / 2 || std::fabs(vy_[0]) > INT_MAX / 2) {
        vx_[0] = vx_[1] = vx_[2] = vx_[3] = 0.0;
        vy_[0] = vy_[1] = vy_[2] = vy_[3] = 0.0;
        x_ = 1;
        y_ = 0;
        ys_ = ye_ = 0.0;
        return;
    }

    // Start one column to the left of the first, with limits that make next() open a column.
    x_ = static_cast<int>(std::ceil(vx_[0])) - 1;
    y_ = static_cast<int>(std::ceil(vy_[0]));
    ys_ = ye_ = -DBL_MAX;
    next();
}

void RectIterator::next() {
    if (!done()) ++y_;
    // Past the top of the column: open the next column, and so on until one holds a point.
    while (static_cast<double>(y_) > ye_ && !done()) {
        ++x_;
        if (done()) return;
        const double x = static_cast<double>(x_);
        // Lower side: corner 0 to 3, then 3 to 2.
        if (x < vx_[3])
            ys_ = interpolateLow(x, vx_[0], vy_[0], vx_[3], vy_[3]);
        else
            ys_ = interpolateLow(x, vx_[3], vy_[3], vx_[2], vy_[2]);
        // Upper side: corner 0 to 1, then 1 to 2.
        if (x < vx_[1])
            ye_ = interpolateHigh(x, vx_[0], vy_[0], vx_[1], vy_[1]);
        else
            ye_ = interpolateHigh(x, vx_[1], vy_[1], vx_[2], vy_[2]);
        // Bound the start so that the int conversion holds; a column that starts this far out is
        // empty anyway.
        y_ = ys_ < INT_MAX / 2 ? static_cast<int>(std::ceil(std::max(ys_, static_cast<double>(INT_MIN / 2))))
                               : INT_MAX / 2;
    }
}

void gaussianKernel(double* values, int size, double sigma, double mean) {
    double sum = 0.0;
    for (int i = 0; i < size; ++i) {
        const double v = (static_cast<double>(i) - mean) / sigma;
        values[i] = std::exp(-0.5 * v * v);
        sum += values[i];
    }
    if (sum >= 0.0)
        for (int i = 0; i < size; ++i)
            values[i] /= sum;
}

} // namespace detail

// ---- Working storage ----------------------------------------------------------------------------------

struct Point {
    int x, y;
};

namespace {

using detail::fail;

// A working buffer whose content is left as it is when it is sized: every user writes what it
// reads. Memory that a call does not touch (most of the region buffer) is then never paged in.
template <class T> class Scratch {
  public:
    void resize(std::size_t n, const char* message) {
        if (n > capacity_) {
            data_.reset();
            capacity_ = 0;
            data_.reset(new (std::nothrow) T[n]);
            if (!data_) fail(message);
            capacity_ = n;
        }
        size_ = n;
    }
    T* data() { return data_.get(); }
    const T* data() const { return data_.get(); }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    std::size_t size() const { return size_; }
    T* begin() { return data_.get(); }
    T* end() { return data_.get() + size_; }

  private:
    std::unique_ptr<T[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

} // namespace

struct Workspace::Buffers {
    Scratch<double> rows;        // input rows filtered along x, a few at a time
    Scratch<int> rowTags;        // which input row each of them holds
    Scratch<double> scaled;      // the working image: Xs x Ys
    Scratch<double> angles;      // level-line angle of each working pixel, or kNotDefined
    Scratch<double> modgrad;     // gradient magnitude of each working pixel
    Scratch<unsigned char> used; // region membership
    Scratch<Point> region;       // room for every working pixel
    std::vector<Point> defined;  // pixels with a defined angle, row by row
    Scratch<Point> byColumn;     // the same, column by column
    Scratch<Point> ordered;      // the same, strongest bin first
    Scratch<std::uint16_t> bins;
    Scratch<int> counts;
    Scratch<std::size_t> xTaps; // per output column: the input offset of each kernel tap
    Scratch<double> xWeights;   // per output column: the kernel
    Scratch<int> yTaps;         // per output row: the input row of each kernel tap
    Scratch<double> yWeights;   // per output row: the kernel
    std::uint64_t work = 0;     // the last detection's work and working pixels (see WorkMeter)
    std::uint64_t pixels = 0;
    bool overBudget = false;
};

Workspace::Workspace() : buffers_(std::make_unique<Buffers>()) {}
Workspace::~Workspace() = default;

bool Workspace::lastPassedTheBudget() const {
    return buffers_->overBudget;
}

double Workspace::lastWorkPerPixel() const {
    return buffers_->pixels == 0
               ? 0.0
               : static_cast<double>(buffers_->work) / static_cast<double>(buffers_->pixels);
}

namespace {

using detail::kNotDefined;
using detail::kPi;
using detail::Rect;

constexpr unsigned char kNotUsed = 0;
constexpr unsigned char kUsed = 1;
constexpr int kBins = 1024; // gradient bins of the pseudo-ordering

// The detector's input: doubles, or bytes of someone else's image (the value of pixel (x, y) at
// y * rowStride + x * pixelStride elements). Either way each value is used as a double.
struct Input {
    const double* doubles = nullptr;
    const std::uint8_t* bytes = nullptr;
    int width = 0, height = 0;
    std::size_t rowStride = 0, pixelStride = 1;

    bool valid() const { return doubles != nullptr || bytes != nullptr; }
    double at(int x, int y) const {
        const std::size_t i =
            static_cast<std::size_t>(y) * rowStride + static_cast<std::size_t>(x) * pixelStride;
        return doubles != nullptr ? doubles[i] : static_cast<double>(bytes[i]);
    }
};

// A plain view of the working images, for the inner loops.
// The work of region growing and rectangle refinement, in pixel visits: a point taken into a
// region, a pass over a region's points (its rectangle, its refinement, each radius reduction) and
// a pixel of a rectangle whose false alarms are counted. On a card scan this stays within a few
// tens per working pixel; on a periodic pattern (stripes, checks) the refinement gives most points
// back and the next seed grows the same large region again, so the work grows with the square of
// the image size. Past the budget the detection stops with an error.
struct WorkMeter {
    std::uint64_t spent = 0;
    std::uint64_t budget = 0;

    void charge(std::uint64_t units) {
        spent += units;
        if (spent > budget) fail(kWorkBudgetMessage);
    }
};

struct Images {
    int xsize = 0, ysize = 0;
    const double* angles = nullptr;
    const double* modgrad = nullptr;
    unsigned char* used = nullptr;
    WorkMeter* work = nullptr;

    std::size_t at(int x, int y) const {
        return static_cast<std::size_t>(x) + static_cast<std::size_t>(y) * static_cast<std::size_t>(xsize);
    }
};

// ---- Down-sampling ---------------------------------------------------------------------------------------

// The source index of tap i of the kernel centred at `centre`: centre - h + i, folded into [0, 2n)
// and then mirrored at the border (index n + k reads n - 1 - k).
inline int mirroredIndex(int j, int n) {
    const int doubled = 2 * n;
    while (j < 0)
        j += doubled;
    while (j >= doubled)
        j -= doubled;
    if (j >= n) j = doubled - 1 - j;
    return j;
}

// For each output coordinate o of one axis: xx = o / scale, c = floor(xx + 0.5), a Gaussian kernel
// of 2h + 1 taps centred at h + xx - c, and the mirrored source index of each tap (times `step`).
// Kernels whose centres are the same double are computed once.
template <class Index>
void prepareAxis(int outSize, int inSize, double scale, double sigma, int h, std::size_t step,
                 Scratch<Index>& taps, Scratch<double>& weights) {
    const int n = 2 * h + 1;
    taps.resize(static_cast<std::size_t>(outSize) * n, "not enough memory.");
    weights.resize(static_cast<std::size_t>(outSize) * n, "not enough memory.");
    constexpr int kRemembered = 8;
    double rememberedMean[kRemembered];
    int rememberedAt[kRemembered];
    int remembered = 0;
    for (int o = 0; o < outSize; ++o) {
        const double xx = static_cast<double>(o) / scale;
        const int centre = static_cast<int>(std::floor(xx + 0.5));
        const double mean = static_cast<double>(h) + xx - static_cast<double>(centre);
        double* kernel = &weights[static_cast<std::size_t>(o) * n];
        int found = -1;
        for (int r = 0; r < remembered; ++r)
            if (rememberedMean[r] == mean) found = rememberedAt[r];
        if (found >= 0) {
            std::copy_n(&weights[static_cast<std::size_t>(found) * n], n, kernel);
        } else {
            detail::gaussianKernel(kernel, n, sigma, mean);
            const int slot = remembered < kRemembered ? remembered++ : o % kRemembered;
            rememberedMean[slot] = mean;
            rememberedAt[slot] = o;
        }
        for (int i = 0; i < n; ++i)
            taps[static_cast<std::size_t>(o) * n + i] =
                static_cast<Index>(static_cast<std::size_t>(mirroredIndex(centre - h + i, inSize)) * step);
    }
}

// One input row filtered along x: output x is the sum over the taps, in order, of value x weight.
template <class T>
void filterRow(const T* row, const std::size_t* taps, const double* kernel, int n, int Xs, double* out) {
    for (int x = 0; x < Xs; ++x, taps += n, kernel += n) {
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
            sum += static_cast<double>(row[taps[i]]) * kernel[i];
        out[x] = sum;
    }
}

// Gaussian filtering and sampling of the input at `scale` (paper, section 2.1): sigma =
// sigmaScale / scale below scale 1, and h = ceil(sigma sqrt(2 * 3 * ln 10)) so that the kernel is
// cut where it falls below 10^-3 of its peak (h = 3, 7 taps, for sigma 0.75). First along x, then
// along y, each output the sum over the taps in order. The rows filtered along x are made when an
// output row first needs them and kept in a small ring, instead of a whole Xs x Y image.
void gaussianSampler(const Input& in, double scale, double sigmaScale, int Xs, int Ys,
                     Workspace::Buffers& b) {
    const double sigma = scale < 1.0 ? sigmaScale / scale : sigmaScale;
    const double prec = 3.0;
    const int h = static_cast<int>(std::ceil(sigma * std::sqrt(2.0 * prec * std::log(10.0))));
    const int n = 1 + 2 * h;

    b.scaled.resize(static_cast<std::size_t>(Xs) * static_cast<std::size_t>(Ys), "not enough memory.");
    prepareAxis(Xs, in.width, scale, sigma, h, in.pixelStride, b.xTaps, b.xWeights);
    prepareAxis(Ys, in.height, scale, sigma, h, 1, b.yTaps, b.yWeights);

    // Room for twice the taps of one output row: consecutive output rows share most of theirs.
    const int ring = 2 * n + 2;
    b.rows.resize(static_cast<std::size_t>(ring) * static_cast<std::size_t>(Xs), "not enough memory.");
    b.rowTags.resize(static_cast<std::size_t>(ring), "not enough memory.");
    std::fill(b.rowTags.begin(), b.rowTags.end(), -1);
    auto filtered = [&](int r) -> const double* {
        const std::size_t slot = static_cast<std::size_t>(r % ring);
        double* out = &b.rows[slot * static_cast<std::size_t>(Xs)];
        if (b.rowTags[slot] != r) {
            const std::size_t start = static_cast<std::size_t>(r) * in.rowStride;
            if (in.doubles != nullptr)
                filterRow(in.doubles + start, b.xTaps.data(), b.xWeights.data(), n, Xs, out);
            else
                filterRow(in.bytes + start, b.xTaps.data(), b.xWeights.data(), n, Xs, out);
            b.rowTags[slot] = r;
        }
        return out;
    };

    // Along y: each output row accumulates whole filtered rows, tap after tap, which adds the same
    // products in the same order per pixel as a sum over the taps.
    for (int y = 0; y < Ys; ++y) {
        double* out = &b.scaled[static_cast<std::size_t>(y) * static_cast<std::size_t>(Xs)];
        const int* taps = &b.yTaps[static_cast<std::size_t>(y) * n];
        const double* kernel = &b.yWeights[static_cast<std::size_t>(y) * n];
        std::fill_n(out, Xs, 0.0);
        for (int i = 0; i < n; ++i) {
            const double* src = filtered(taps[i]);
            const double k = kernel[i];
            for (int x = 0; x < Xs; ++x)
                out[x] += src[x] * k;
        }
    }
}

// ---- Gradient and pseudo-ordering -----------------------------------------------------------------------

// The gradient on 2 x 2 pixels (paper, section 2.2): with A B / C D the window at (x, y),
//   com1 = D - A, com2 = B - C, gx = com1 + com2, gy = com1 - com2,
//   |g| = sqrt((gx^2 + gy^2) / 4), level-line angle = atan2(gx, -gy).
// The angle is defined only where |g| exceeds `threshold`; the last row and column have none.
// Then the pixels with a defined angle are listed strongest first: bin = trunc(|g| 1024 / max |g|),
// clamped to 1023, bins from 1023 down to 0, and within a bin by x, then y (a counting sort on x,
// then a stable one on the bin). Pixels without an angle can never seed a region, so they are left
// out of the list.
//
// When the working image is the workspace's own (down-sampled) image, the angles replace it in
// place: the angle of (x, y) is written after its window is read, and no later pixel in row-major
// order reads (x, y) again. That saves an image's worth of memory.
void gradientAndOrder(const double* image, int xsize, int ysize, double threshold, Workspace::Buffers& b) {
    const std::size_t size = static_cast<std::size_t>(xsize) * static_cast<std::size_t>(ysize);
    if (image == b.scaled.data())
        std::swap(b.scaled, b.angles);
    else
        b.angles.resize(size, "not enough memory.");
    b.modgrad.resize(size, "not enough memory.");
    b.defined.clear();

    double* angles = b.angles.data();
    double* modgrad = b.modgrad.data();
    const std::size_t p = static_cast<std::size_t>(xsize);

    double maxGrad = 0.0;
    for (int y = 0; y < ysize - 1; ++y) {
        for (int x = 0; x < xsize - 1; ++x) {
            const std::size_t adr = static_cast<std::size_t>(y) * p + x;
            const double com1 = image[adr + p + 1] - image[adr];
            const double com2 = image[adr + 1] - image[adr + p];
            const double gx = com1 + com2;
            const double gy = com1 - com2;
            const double norm2 = gx * gx + gy * gy;
            const double norm = std::sqrt(norm2 / 4.0);
            modgrad[adr] = norm;
            // A magnitude that is not finite (only absurd input values give one) has no usable
            // angle either.
            if (norm <= threshold || !std::isfinite(norm)) {
                angles[adr] = kNotDefined;
            } else {
                angles[adr] = std::atan2(gx, -gy);
                if (norm > maxGrad) maxGrad = norm;
                b.defined.push_back({x, y});
            }
        }
    }
    // The last row and column have no 2 x 2 window (set last: they are read above when in place).
    for (int x = 0; x < xsize; ++x)
        angles[(static_cast<std::size_t>(ysize) - 1) * p + x] = kNotDefined;
    for (int y = 0; y < ysize; ++y)
        angles[p * y + p - 1] = kNotDefined;

    const std::size_t count = b.defined.size();
    b.byColumn.resize(count, "not enough memory.");
    b.ordered.resize(count, "not enough memory.");
    b.bins.resize(count, "not enough memory.");
    if (count == 0) return;

    // Column order, stable within each column (rows ascending).
    b.counts.resize(static_cast<std::size_t>(std::max(xsize, kBins)) + 1, "not enough memory.");
    std::fill(b.counts.begin(), b.counts.end(), 0);
    for (const Point& pt : b.defined)
        ++b.counts[static_cast<std::size_t>(pt.x) + 1];
    for (int x = 0; x < xsize; ++x)
        b.counts[static_cast<std::size_t>(x) + 1] += b.counts[static_cast<std::size_t>(x)];
    for (const Point& pt : b.defined)
        b.byColumn[static_cast<std::size_t>(b.counts[static_cast<std::size_t>(pt.x)]++)] = pt;

    // Bins, strongest first, stable within each bin.
    std::fill(b.counts.begin(), b.counts.end(), 0);
    for (std::size_t i = 0; i < count; ++i) {
        const Point& pt = b.byColumn[i];
        const double norm = modgrad[static_cast<std::size_t>(pt.y) * p + pt.x];
        const double bin = norm * static_cast<double>(kBins) / maxGrad;
        const int index = bin < static_cast<double>(kBins) ? static_cast<int>(bin) : kBins - 1;
        b.bins[i] = static_cast<std::uint16_t>(index);
        ++b.counts[static_cast<std::size_t>(kBins - 1 - index) + 1];
    }
    for (int k = 0; k < kBins; ++k)
        b.counts[static_cast<std::size_t>(k) + 1] += b.counts[static_cast<std::size_t>(k)];
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t slot = static_cast<std::size_t>(kBins - 1 - b.bins[i]);
        b.ordered[static_cast<std::size_t>(b.counts[slot]++)] = b.byColumn[i];
    }
}

// ---- Regions ---------------------------------------------------------------------------------------------

// Grows a region from (x, y) (paper, section 2.4): each region point in turn offers its eight
// neighbours (dx outer, dy inner, -1..1); a neighbour that is inside, unused and aligned with the
// region angle within `prec` joins, and the region angle becomes atan2(sum sin, sum cos).
void regionGrow(int x, int y, const Images& im, Point* region, int& regionSize, double& regionAngle,
                double prec) {
    if (x < 0 || y < 0 || x >= im.xsize || y >= im.ysize) fail("region_grow: (x,y) out of the image.");
    regionSize = 1;
    region[0] = {x, y};
    regionAngle = im.angles[im.at(x, y)];
    double sumdx = std::cos(regionAngle);
    double sumdy = std::sin(regionAngle);
    im.used[im.at(x, y)] = kUsed;

    for (int i = 0; i < regionSize; ++i) {
        const int px = region[i].x;
        const int py = region[i].y;
        for (int xx = px - 1; xx <= px + 1; ++xx) {
            if (xx < 0 || xx >= im.xsize) continue;
            for (int yy = py - 1; yy <= py + 1; ++yy) {
                if (yy < 0 || yy >= im.ysize) continue;
                const std::size_t adr = im.at(xx, yy);
                if (im.used[adr] == kUsed) continue;
                const double a = im.angles[adr];
                if (!detail::isAligned(a, regionAngle, prec)) continue;
                im.used[adr] = kUsed;
                region[regionSize++] = {xx, yy};
                sumdx += std::cos(a);
                sumdy += std::sin(a);
                regionAngle = std::atan2(sumdy, sumdx);
            }
        }
    }
    im.work->charge(static_cast<std::uint64_t>(regionSize));
}

// The principal axis of the region's inertia, weighted by gradient magnitude, about (x, y):
//   Ixx = sum w (y_i - y)^2, Iyy = sum w (x_i - x)^2, Ixy = -sum w (x_i - x)(y_i - y),
//   lambda = (Ixx + Iyy - sqrt((Ixx - Iyy)^2 + 4 Ixy^2)) / 2 (the smaller eigenvalue),
//   theta = atan2(lambda - Ixx, Ixy) if |Ixx| > |Iyy|, else atan2(Ixy, lambda - Iyy),
// turned by pi when that points against the region angle.
double principalAngle(const Point* region, int regionSize, double x, double y, const Images& im,
                      double regionAngle, double prec) {
    if (regionSize <= 1) fail("get_theta: region size <= 1.");
    double ixx = 0.0, iyy = 0.0, ixy = 0.0;
    for (int i = 0; i < regionSize; ++i) {
        const double weight = im.modgrad[im.at(region[i].x, region[i].y)];
        const double rx = static_cast<double>(region[i].x);
        const double ry = static_cast<double>(region[i].y);
        ixx += (ry - y) * (ry - y) * weight;
        iyy += (rx - x) * (rx - x) * weight;
        ixy -= (rx - x) * (ry - y) * weight;
    }
    if (detail::doubleEqual(ixx, 0.0) && detail::doubleEqual(iyy, 0.0) && detail::doubleEqual(ixy, 0.0))
        fail("get_theta: null inertia matrix.");
    const double lambda = 0.5 * (ixx + iyy - std::sqrt((ixx - iyy) * (ixx - iyy) + 4.0 * ixy * ixy));
    double theta =
        std::fabs(ixx) > std::fabs(iyy) ? std::atan2(lambda - ixx, ixy) : std::atan2(ixy, lambda - iyy);
    if (detail::angleDiff(theta, regionAngle) > prec) theta += kPi;
    return theta;
}

// The rectangle of a region (paper, section 2.5): centred at the magnitude-weighted mean of the
// points, along the principal angle, from the smallest to the largest projection of the points on
// that axis and as wide as their spread across it, at least one pixel. False when the rectangle has
// a value that is not finite (only absurd input values give one): such a region is dropped.
bool regionToRect(const Point* region, int regionSize, const Images& im, double regionAngle, double prec,
                  double p, Rect& rec) {
    im.work->charge(3 * static_cast<std::uint64_t>(regionSize)); // centre, inertia, extent
    double x = 0.0, y = 0.0, sum = 0.0;
    for (int i = 0; i < regionSize; ++i) {
        const double weight = im.modgrad[im.at(region[i].x, region[i].y)];
        x += static_cast<double>(region[i].x) * weight;
        y += static_cast<double>(region[i].y) * weight;
        sum += weight;
    }
    if (sum <= 0.0) fail("region2rect: weights sum equal to zero.");
    x /= sum;
    y /= sum;
    if (!std::isfinite(x) || !std::isfinite(y)) return false;

    const double theta = principalAngle(region, regionSize, x, y, im, regionAngle, prec);
    const double dx = std::cos(theta);
    const double dy = std::sin(theta);
    double lMin = 0.0, lMax = 0.0, wMin = 0.0, wMax = 0.0;
    for (int i = 0; i < regionSize; ++i) {
        const double rx = static_cast<double>(region[i].x) - x;
        const double ry = static_cast<double>(region[i].y) - y;
        const double l = rx * dx + ry * dy;
        const double w = -rx * dy + ry * dx;
        if (l > lMax) lMax = l;
        if (l < lMin) lMin = l;
        if (w > wMax) wMax = w;
        if (w < wMin) wMin = w;
    }
    rec.x1 = x + lMin * dx;
    rec.y1 = y + lMin * dy;
    rec.x2 = x + lMax * dx;
    rec.y2 = y + lMax * dy;
    rec.width = wMax - wMin;
    rec.x = x;
    rec.y = y;
    rec.theta = theta;
    rec.dx = dx;
    rec.dy = dy;
    rec.prec = prec;
    rec.p = p;
    // A sharp horizontal or vertical step gives a region of zero width: it is one pixel wide.
    if (rec.width < 1.0) rec.width = 1.0;
    return std::isfinite(rec.x1) && std::isfinite(rec.y1) && std::isfinite(rec.x2) && std::isfinite(rec.y2) &&
           std::isfinite(rec.width) && std::isfinite(theta);
}

inline double regionDensity(int regionSize, const Rect& rec) {
    return static_cast<double>(regionSize) / (detail::distance(rec.x1, rec.y1, rec.x2, rec.y2) * rec.width);
}

// ---- Refinement ------------------------------------------------------------------------------------------

// Shrinks the region around its seed until its density reaches the threshold: the radius starts at
// the farther rectangle end and is multiplied by 0.75 each round; points beyond it leave the region
// (the last point takes the place of a removed one) and become unused again.
bool reduceRegionRadius(Point* region, int& regionSize, const Images& im, double regionAngle, double prec,
                        double p, Rect& rec, double densityThreshold) {
    double density = regionDensity(regionSize, rec);
    if (density >= densityThreshold) return true;

    const double xc = static_cast<double>(region[0].x);
    const double yc = static_cast<double>(region[0].y);
    const double rad1 = detail::distance(xc, yc, rec.x1, rec.y1);
    const double rad2 = detail::distance(xc, yc, rec.x2, rec.y2);
    double rad = rad1 > rad2 ? rad1 : rad2;

    while (density < densityThreshold) {
        im.work->charge(static_cast<std::uint64_t>(regionSize));
        rad *= 0.75;
        for (int i = 0; i < regionSize; ++i) {
            if (detail::distance(xc, yc, static_cast<double>(region[i].x), static_cast<double>(region[i].y)) >
                rad) {
                im.used[im.at(region[i].x, region[i].y)] = kNotUsed;
                region[i] = region[regionSize - 1];
                --regionSize;
                --i;
            }
        }
        // Two points are the fewest a rectangle can be fitted to.
        if (regionSize < 2) return false;
        if (!regionToRect(region, regionSize, im, regionAngle, prec, p, rec)) return false;
        density = regionDensity(regionSize, rec);
    }
    return true;
}

// Makes a sparse region denser (the density check is an addition of the published program to the
// original method). First the angle tolerance: the points within `width` of the seed give the
// spread of their angles around the seed's, tau = 2 x standard deviation, and the region is grown
// again from the seed with tolerance tau. If still too sparse, the radius is reduced.
bool refine(Point* region, int& regionSize, const Images& im, double regionAngle, double prec, double p,
            Rect& rec, double densityThreshold) {
    double density = regionDensity(regionSize, rec);
    if (density >= densityThreshold) return true;

    const double xc = static_cast<double>(region[0].x);
    const double yc = static_cast<double>(region[0].y);
    const double seedAngle = im.angles[im.at(region[0].x, region[0].y)];
    im.work->charge(static_cast<std::uint64_t>(regionSize));
    double sum = 0.0, squares = 0.0;
    int n = 0;
    for (int i = 0; i < regionSize; ++i) {
        im.used[im.at(region[i].x, region[i].y)] = kNotUsed;
        if (detail::distance(xc, yc, static_cast<double>(region[i].x), static_cast<double>(region[i].y)) <
            rec.width) {
            const double d = detail::angleDiffSigned(im.angles[im.at(region[i].x, region[i].y)], seedAngle);
            sum += d;
            squares += d * d;
            ++n;
        }
    }
    // Variance as (sum d^2 - 2 mean sum d) / n + mean^2.
    const double meanAngle = sum / static_cast<double>(n);
    const double tau =
        2.0 * std::sqrt((squares - 2.0 * meanAngle * sum) / static_cast<double>(n) + meanAngle * meanAngle);

    regionGrow(region[0].x, region[0].y, im, region, regionSize, regionAngle, tau);
    if (regionSize < 2) return false;
    if (!regionToRect(region, regionSize, im, regionAngle, prec, p, rec)) return false;

    density = regionDensity(regionSize, rec);
    if (density < densityThreshold)
        return reduceRegionRadius(region, regionSize, im, regionAngle, prec, p, rec, densityThreshold);
    return true;
}

// ---- Validation and improvement ------------------------------------------------------------------------

// -log10(NFA) of a rectangle: its pixels inside the image, those aligned with theta within prec.
double rectNfa(const Rect& rec, const Images& im, double logNT) {
    int points = 0;
    int aligned = 0;
    std::uint64_t visited = 0;
    for (detail::RectIterator it(rec); !it.done(); it.next()) {
        const int x = it.x();
        const int y = it.y();
        ++visited;
        if (x >= 0 && y >= 0 && x < im.xsize && y < im.ysize) {
            ++points;
            if (detail::isAligned(im.angles[im.at(x, y)], rec.theta, rec.prec)) ++aligned;
        }
    }
    im.work->charge(visited);
    return detail::nfa(points, aligned, rec.p, logNT);
}

// Tries variations of a rectangle that is not yet meaningful (paper, section 2.6), in five groups
// of five steps each: a finer precision (p halved, prec = p pi), a narrower width (-0.5), one side
// moved in by 0.25 with the width reduced by 0.5, the other side likewise, and finer precisions
// again. Each group starts from the best rectangle so far, each step continues from the previous
// one, and a step that raises -log10(NFA) becomes the best. The groups stop once it exceeds logEps.
double rectImprove(Rect& rec, const Images& im, double logNT, double logEps) {
    const double delta = 0.5;
    const double delta2 = delta / 2.0;
    double logNfa = rectNfa(rec, im, logNT);
    if (logNfa > logEps) return logNfa;

    auto keepIfBetter = [&](const Rect& r) {
        const double value = rectNfa(r, im, logNT);
        if (value > logNfa) {
            logNfa = value;
            rec = r;
        }
    };

    Rect r = rec;
    for (int n = 0; n < 5; ++n) {
        r.p /= 2.0;
        r.prec = r.p * kPi;
        keepIfBetter(r);
    }
    if (logNfa > logEps) return logNfa;

    r = rec;
    for (int n = 0; n < 5; ++n) {
        if ((r.width - delta) >= 0.5) {
            r.width -= delta;
            keepIfBetter(r);
        }
    }
    if (logNfa > logEps) return logNfa;

    r = rec;
    for (int n = 0; n < 5; ++n) {
        if ((r.width - delta) >= 0.5) {
            r.x1 += -r.dy * delta2;
            r.y1 += r.dx * delta2;
            r.x2 += -r.dy * delta2;
            r.y2 += r.dx * delta2;
            r.width -= delta;
            keepIfBetter(r);
        }
    }
    if (logNfa > logEps) return logNfa;

    r = rec;
    for (int n = 0; n < 5; ++n) {
        if ((r.width - delta) >= 0.5) {
            r.x1 -= -r.dy * delta2;
            r.y1 -= r.dx * delta2;
            r.x2 -= -r.dy * delta2;
            r.y2 -= r.dx * delta2;
            r.width -= delta;
            keepIfBetter(r);
        }
    }
    if (logNfa > logEps) return logNfa;

    r = rec;
    for (int n = 0; n < 5; ++n) {
        r.p /= 2.0;
        r.prec = r.p * kPi;
        keepIfBetter(r);
    }
    return logNfa;
}

// ---- The detector
// ------------------------------------------------------------------------------------------

void detect(const Input& in, const Parameters& par, std::vector<LineSegment>& out, Workspace::Buffers& b) {
    const int X = in.width, Y = in.height;
    if (!in.valid() || X <= 0 || Y <= 0) fail("invalid image input.");
    if (par.scale <= 0.0) fail("'scale' value must be positive.");
    if (par.sigmaScale <= 0.0) fail("'sigma_scale' value must be positive.");
    if (par.quant < 0.0) fail("'quant' value must be positive.");
    if (par.angleThreshold <= 0.0 || par.angleThreshold >= 180.0)
        fail("'ang_th' value must be in the range (0,180).");
    if (par.densityThreshold < 0.0 || par.densityThreshold > 1.0)
        fail("'density_th' value must be in the range [0,1].");

    // Angle tolerance, the probability of a random angle within it, and the gradient threshold
    // that bounds the angle error caused by quantisation to the tolerance: quant / sin(prec).
    const double prec = kPi * par.angleThreshold / 180.0;
    const double p = par.angleThreshold / 180.0;
    const double rho = par.quant / std::sin(prec);

    int xsize = X, ysize = Y;
    const double* working = in.doubles;
    if (par.scale != 1.0) {
        const double xs = static_cast<double>(X) * par.scale;
        const double ys = static_cast<double>(Y) * par.scale;
        if (xs > static_cast<double>(UINT_MAX) || ys > static_cast<double>(UINT_MAX))
            fail("gaussian_sampler: the output image size exceeds the handled size.");
        // Coordinates are ints here: larger working images than that are refused as out of memory.
        if (std::ceil(xs) > INT_MAX / 2 || std::ceil(ys) > INT_MAX / 2) fail("not enough memory.");
        xsize = static_cast<int>(std::ceil(xs));
        ysize = static_cast<int>(std::ceil(ys));
        gaussianSampler(in, par.scale, par.sigmaScale, xsize, ysize, b);
        working = b.scaled.data();
    } else if (in.doubles == nullptr || in.pixelStride != 1 || in.rowStride != static_cast<std::size_t>(X)) {
        // Without down-sampling the gradient reads the input itself, as a packed double image.
        b.scaled.resize(static_cast<std::size_t>(X) * static_cast<std::size_t>(Y), "not enough memory.");
        for (int y = 0; y < Y; ++y)
            for (int x = 0; x < X; ++x)
                b.scaled[static_cast<std::size_t>(y) * static_cast<std::size_t>(X) + x] = in.at(x, y);
        working = b.scaled.data();
    }
    gradientAndOrder(working, xsize, ysize, rho, b);

    // The number of tests (paper, section 2.3): 11 precisions times (X Y)^(5/2) rectangles, the 11
    // being the precisions that rectImprove may try. A region needs at least
    // -logNT / log10(p) points to be meaningful even if all of them are aligned.
    const double logNT =
        5.0 * (std::log10(static_cast<double>(xsize)) + std::log10(static_cast<double>(ysize))) / 2.0 +
        std::log10(11.0);
    const int minRegionSize = static_cast<int>(-logNT / std::log10(p));

    const std::size_t size = static_cast<std::size_t>(xsize) * static_cast<std::size_t>(ysize);
    b.used.resize(size, "not enough memory.");
    std::fill(b.used.begin(), b.used.end(), kNotUsed);
    b.region.resize(size, "not enough memory!");

    WorkMeter work;
    work.budget = std::max(kWorkBudgetPerPixel * static_cast<std::uint64_t>(size), kWorkBudgetFloor);
    b.work = 0;
    b.pixels = size;
    b.overBudget = false;
    // The work spent so far stays readable after a stop at the budget.
    struct Record {
        Workspace::Buffers& buffers;
        const WorkMeter& meter;
        ~Record() {
            buffers.work = meter.spent;
            buffers.overBudget = meter.spent > meter.budget;
        }
    } record{b, work};
    Images im;
    im.xsize = xsize;
    im.ysize = ysize;
    im.angles = b.angles.data();
    im.modgrad = b.modgrad.data();
    im.used = b.used.data();
    im.work = &work;
    Point* region = b.region.data();

    for (const Point& seed : b.ordered) {
        const std::size_t adr = im.at(seed.x, seed.y);
        if (im.used[adr] != kNotUsed || im.angles[adr] == kNotDefined) continue;

        int regionSize = 0;
        double regionAngle = 0.0;
        regionGrow(seed.x, seed.y, im, region, regionSize, regionAngle, prec);
        if (regionSize < minRegionSize) continue;

        Rect rec;
        if (!regionToRect(region, regionSize, im, regionAngle, prec, p, rec)) continue;
        if (!refine(region, regionSize, im, regionAngle, prec, p, rec, par.densityThreshold)) continue;

        const double logNfa = rectImprove(rec, im, logNT, par.logEps);
        if (logNfa <= par.logEps) continue;

        // The gradient of working pixel (x, y) belongs to the point (x + 0.5, y + 0.5); dividing by
        // the scale returns to input pixels.
        rec.x1 += 0.5;
        rec.y1 += 0.5;
        rec.x2 += 0.5;
        rec.y2 += 0.5;
        if (par.scale != 1.0) {
            rec.x1 /= par.scale;
            rec.y1 /= par.scale;
            rec.x2 /= par.scale;
            rec.y2 /= par.scale;
            rec.width /= par.scale;
        }
        try {
            out.push_back({rec.x1, rec.y1, rec.x2, rec.y2, rec.width, rec.p, logNfa});
        } catch (const std::bad_alloc&) {
            fail("not enough memory.");
        }
    }
    if (out.size() > static_cast<std::size_t>(INT_MAX)) fail("too many detections to fit in an INT.");
}

} // namespace

namespace {

bool run(const Input& input, const Parameters& parameters, std::vector<LineSegment>& segments,
         Workspace& workspace) noexcept {
    segments.clear();
    const char* message = nullptr;
    try {
        detect(input, parameters, segments, workspace.buffers());
        return true;
    } catch (const detail::LsdError& error) {
        message = error.message;
    } catch (const std::bad_alloc&) {
        message = "not enough memory.";
    } catch (...) {
        message = "internal error.";
    }
    segments.clear();
    std::fprintf(stderr, "LSD Error: %s\n", message);
    return false;
}

} // namespace

bool detectSegments(const double* image, int X, int Y, const Parameters& parameters,
                    std::vector<LineSegment>& segments, Workspace& workspace) noexcept {
    Input input;
    input.doubles = image;
    input.width = X;
    input.height = Y;
    input.rowStride = X > 0 ? static_cast<std::size_t>(X) : 0;
    return run(input, parameters, segments, workspace);
}

bool detectSegments(const BytePlane& image, const Parameters& parameters, std::vector<LineSegment>& segments,
                    Workspace& workspace) noexcept {
    Input input;
    input.bytes = image.data;
    input.width = image.width;
    input.height = image.height;
    input.rowStride = image.rowStride;
    input.pixelStride = image.pixelStride;
    return run(input, parameters, segments, workspace);
}

bool detectSegments(const double* image, int X, int Y, const Parameters& parameters,
                    std::vector<LineSegment>& segments) noexcept {
    try {
        Workspace workspace;
        return detectSegments(image, X, Y, parameters, segments, workspace);
    } catch (...) {
        segments.clear();
        std::fprintf(stderr, "LSD Error: %s\n", "not enough memory.");
        return false;
    }
}

} // namespace cardtrim::lsd
