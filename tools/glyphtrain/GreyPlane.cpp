/*
 * Reads, blurs and resizes grey images held as floats. Blurring and resizing both work one axis at
 * a time through an intermediate plane, which costs far less than a full two-dimensional window.
 * Resizing first builds a table of weights for each axis, then applies the column table to each
 * row and the row table to the result. At the borders the edge pixels are repeated or the
 * positions clamped, so nothing is read outside the plane.
 */
#include "GreyPlane.h"

#include <algorithm>
#include <cmath>

namespace glyphtrain {

// Blends the four surrounding pixels, first along x in two rows, then along y. With x = 2.25,
// columns 2 and 3 count 0.75 and 0.25. The plane must not be empty, as the clamp needs a last
// column and row.
float GreyPlane::sample(double x, double y) const {
    x = std::clamp(x, 0.0, static_cast<double>(width - 1));
    y = std::clamp(y, 0.0, static_cast<double>(height - 1));
    // After the clamp the values are not negative, so the cast rounds down.
    const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
    // On the last column or row the neighbour would lie outside, so the pixel is paired with
    // itself.
    const int x1 = std::min(x0 + 1, width - 1), y1 = std::min(y0 + 1, height - 1);
    const double fx = x - x0, fy = y - y0;
    const double top = at(x0, y0) + fx * (at(x1, y0) - at(x0, y0));
    const double bottom = at(x0, y1) + fx * (at(x1, y1) - at(x0, y1));
    return static_cast<float>(top + fy * (bottom - top));
}

namespace {

// One output sample as weights over input samples.
struct Tap {
    // weights[k] belongs to input sample first + k.
    int first = 0;
    std::vector<float> weights;
};

// The taps that take `in` samples to `out` along one axis.
std::vector<Tap> axisTaps(int in, int out) {
    std::vector<Tap> taps(static_cast<std::size_t>(out));
    // Input samples per output sample: above 1 the axis shrinks, at 1 or below it grows or stays.
    const double scale = static_cast<double>(in) / out;
    for (int j = 0; j < out; ++j) {
        Tap& tap = taps[static_cast<std::size_t>(j)];
        if (scale > 1) {
            // Area: the input interval [j scale, (j + 1) scale), each sample by its overlap.
            const double start = j * scale, end = (j + 1) * scale;
            tap.first = static_cast<int>(std::floor(start));
            // From 5 samples to 2 the scale is 2.5: output 0 takes samples 0 to 2 with weights
            // 0.4, 0.4 and 0.2, output 1 takes samples 2 to 4 with 0.2, 0.4 and 0.4. The test
            // against in stops a rounded-up end from reaching past the last sample.
            for (int i = tap.first; i < end && i < in; ++i)
                tap.weights.push_back(static_cast<float>(
                    (std::min(end, i + 1.0) - std::max(start, static_cast<double>(i))) / scale));
        } else {
            // Bilinear between the two nearest input centres.
            const double source = std::clamp((j + 0.5) * scale - 0.5, 0.0, static_cast<double>(in - 1));
            // Held at in - 2 so that the second weight still has a sample. From 2 samples to 4,
            // output 1 lies at 0.25 and gets weights 0.75 and 0.25; output 3 is clamped to 1 and
            // gets 0 and 1 from the same pair.
            tap.first = std::min(static_cast<int>(source), std::max(in - 2, 0));
            const double f = source - tap.first;
            tap.weights = in > 1 ? std::vector<float>{static_cast<float>(1 - f), static_cast<float>(f)}
                                 : std::vector<float>{1.0f};
        }
    }
    return taps;
}

} // namespace

void gaussianBlur(GreyPlane& plane, double sigma) {
    if (sigma < 0.05 || plane.values.empty()) return;
    // The kernel reaches three sigmas to each side, rounded up: sigma 0.5 gives radius 2 and 5
    // weights.
    const int radius = static_cast<int>(std::ceil(3 * sigma));
    std::vector<float> kernel(static_cast<std::size_t>(2 * radius + 1));
    float total = 0;
    for (int i = -radius; i <= radius; ++i) {
        kernel[static_cast<std::size_t>(i + radius)] =
            static_cast<float>(std::exp(-i * i / (2 * sigma * sigma)));
        total += kernel[static_cast<std::size_t>(i + radius)];
    }
    // Scaling the weights to a sum of 1 keeps the overall brightness; an even area stays as it
    // was.
    for (auto& k : kernel)
        k /= total;
    // The row pass writes to a second plane, because pixels blurred in place would feed into their
    // neighbours' sums. The column pass can then write back into the original.
    GreyPlane temp(plane.width, plane.height);
    for (int y = 0; y < plane.height; ++y)
        for (int x = 0; x < plane.width; ++x) {
            float sum = 0;
            for (int i = -radius; i <= radius; ++i)
                sum += kernel[static_cast<std::size_t>(i + radius)] *
                       plane.at(std::clamp(x + i, 0, plane.width - 1), y);
            temp.at(x, y) = sum;
        }
    for (int y = 0; y < plane.height; ++y)
        for (int x = 0; x < plane.width; ++x) {
            float sum = 0;
            for (int i = -radius; i <= radius; ++i)
                sum += kernel[static_cast<std::size_t>(i + radius)] *
                       temp.at(x, std::clamp(y + i, 0, plane.height - 1));
            plane.at(x, y) = sum;
        }
}

GreyPlane resample(const GreyPlane& plane, int width, int height) {
    // With nothing to read, the result is a plane of zeros in the requested size, negative sizes
    // counting as 0.
    if (plane.values.empty() || width <= 0 || height <= 0)
        return GreyPlane(std::max(width, 0), std::max(height, 0));
    const auto columns = axisTaps(plane.width, width);
    const auto rows = axisTaps(plane.height, height);
    // Already has the new width but still the old height, since the second pass needs all input
    // rows.
    GreyPlane across(width, plane.height);
    for (int y = 0; y < plane.height; ++y)
        for (int x = 0; x < width; ++x) {
            const Tap& tap = columns[static_cast<std::size_t>(x)];
            float sum = 0;
            for (std::size_t k = 0; k < tap.weights.size(); ++k)
                sum += tap.weights[k] * plane.at(tap.first + static_cast<int>(k), y);
            across.at(x, y) = sum;
        }
    GreyPlane out(width, height);
    for (int y = 0; y < height; ++y) {
        const Tap& tap = rows[static_cast<std::size_t>(y)];
        for (int x = 0; x < width; ++x) {
            float sum = 0;
            for (std::size_t k = 0; k < tap.weights.size(); ++k)
                sum += tap.weights[k] * across.at(x, tap.first + static_cast<int>(k));
            out.at(x, y) = sum;
        }
    }
    return out;
}

} // namespace glyphtrain
