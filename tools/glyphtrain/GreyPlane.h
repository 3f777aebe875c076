#pragma once
// A grey image in floating point and the resampling and filtering that both the print-and-scan
// model of the training renders and the reading of real line crops need.

#include <cstddef>
#include <vector>

namespace glyphtrain {

struct GreyPlane {
    int width = 0;
    int height = 0;
    std::vector<float> values; // top row first

    GreyPlane() = default;
    GreyPlane(int w, int h, float fill = 0)
        : width(w), height(h), values(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), fill) {}

    float& at(int x, int y) {
        return values[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
    float at(int x, int y) const {
        return values[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
    // The value at a point between pixel centres, interpolated bilinearly; outside the plane the
    // nearest edge pixel.
    float sample(double x, double y) const;
};

// Separable Gaussian blur in place; sigmas below 0.05 pixel leave the plane as it is.
void gaussianBlur(GreyPlane& plane, double sigma);

// The plane at a new size: each output pixel the mean of the input area it covers when
// shrinking (as a sensor integrates light over a cell), bilinear interpolation when enlarging.
GreyPlane resample(const GreyPlane& plane, int width, int height);

} // namespace glyphtrain
