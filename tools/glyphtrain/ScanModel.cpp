#include "ScanModel.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace glyphtrain {

GreyPlane sheared(const GreyPlane& plane, double shear, float fill) {
    const double middle = (plane.height - 1) / 2.0;
    const int grow = static_cast<int>(std::ceil(std::abs(shear) * middle));
    GreyPlane out(plane.width + 2 * grow, plane.height, fill);
    for (int y = 0; y < plane.height; ++y) {
        const double shift = shear * (middle - y) + grow; // rows above the middle move right
        for (int x = 0; x < out.width; ++x) {
            const double source = x - shift;
            if (source < -1 || source > plane.width) continue;
            const int x0 = static_cast<int>(std::floor(source));
            const double f = source - x0;
            const float left = x0 >= 0 && x0 < plane.width ? plane.at(x0, y) : fill;
            const float right = x0 + 1 >= 0 && x0 + 1 < plane.width ? plane.at(x0 + 1, y) : fill;
            out.at(x, y) = static_cast<float>(left + f * (right - left));
        }
    }
    return out;
}

void cutStrokes(GreyPlane& plane, int count, double width, float paper, toolsupport::Random& random) {
    for (int i = 0; i < count; ++i) {
        // A line through a point of the middle half, at any angle.
        const double px = plane.width * random.uniform(0.25, 0.75),
                     py = plane.height * random.uniform(0.25, 0.75);
        const double angle = random.uniform(0, M_PI);
        const double nx = -std::sin(angle), ny = std::cos(angle);
        for (int y = 0; y < plane.height; ++y)
            for (int x = 0; x < plane.width; ++x) {
                const double distance = std::abs((x - px) * nx + (y - py) * ny);
                // Full paper inside the cut, a one-pixel soft edge outside it.
                const double weight = std::clamp(width / 2 + 0.5 - distance, 0.0, 1.0);
                plane.at(x, y) = static_cast<float>(plane.at(x, y) + weight * (paper - plane.at(x, y)));
            }
    }
}

void addLightRamp(GreyPlane& plane, double range, double angle) {
    const double diagonal = std::hypot(plane.width, plane.height);
    if (diagonal <= 0) return;
    const double dx = std::cos(angle), dy = std::sin(angle);
    for (int y = 0; y < plane.height; ++y)
        for (int x = 0; x < plane.width; ++x)
            plane.at(x, y) += static_cast<float>(
                range * ((x - (plane.width - 1) / 2.0) * dx + (y - (plane.height - 1) / 2.0) * dy) /
                diagonal);
}

void addNoise(GreyPlane& plane, double sigma, toolsupport::Random& random) {
    if (sigma <= 0) return;
    for (auto& v : plane.values)
        v += static_cast<float>(sigma * random.normal());
}

namespace {

// The luminance quantisation table of the JPEG standard (its annex K), in row-major order.
constexpr std::array<int, 64> kLuminanceTable = {
    16, 11,  10,  16, 24, 40, 51, 61, 12,  12,  14,  19,  26, 58, 60, 55,  14,  13,  16,  24, 40, 57,
    69, 56,  14,  17, 22, 29, 51, 87, 80,  62,  18,  22,  37, 56, 68, 109, 103, 77,  24,  35, 55, 64,
    81, 104, 113, 92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98,  112, 100, 103, 99};

// cos((2x + 1) u pi / 16) with the transform's scale factor for u.
const std::array<double, 64>& dctBasis() {
    static const std::array<double, 64> basis = [] {
        std::array<double, 64> b{};
        for (int u = 0; u < 8; ++u)
            for (int x = 0; x < 8; ++x)
                b[static_cast<std::size_t>(u * 8 + x)] =
                    (u == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * x + 1) * u * M_PI / 16);
        return b;
    }();
    return basis;
}

} // namespace

void jpegRoundTrip(GreyPlane& plane, int quality, int offsetX, int offsetY) {
    quality = std::clamp(quality, 1, 100);
    // The scaling of the reference encoder: 5000 / q below 50, 200 - 2 q above.
    const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    std::array<double, 64> step{};
    for (std::size_t i = 0; i < 64; ++i)
        step[i] = std::clamp((kLuminanceTable[i] * scale + 50) / 100, 1, 255);
    const auto& basis = dctBasis();
    auto value = [&](int x, int y) {
        return static_cast<double>(std::clamp(
            plane.at(std::clamp(x, 0, plane.width - 1), std::clamp(y, 0, plane.height - 1)), 0.0f, 255.0f));
    };
    for (int by = -offsetY; by < plane.height; by += 8)
        for (int bx = -offsetX; bx < plane.width; bx += 8) {
            // Pixels outside the plane repeat its edge, as an encoder pads a picture's last blocks.
            std::array<double, 64> block{}, temp{}, coefficients{};
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    block[static_cast<std::size_t>(y * 8 + x)] = value(bx + x, by + y) - 128;
            for (int v = 0; v < 8; ++v) // rows, then columns
                for (int u = 0; u < 8; ++u) {
                    double sum = 0;
                    for (int x = 0; x < 8; ++x)
                        sum += basis[static_cast<std::size_t>(u * 8 + x)] *
                               block[static_cast<std::size_t>(v * 8 + x)];
                    temp[static_cast<std::size_t>(v * 8 + u)] = sum;
                }
            for (int v = 0; v < 8; ++v)
                for (int u = 0; u < 8; ++u) {
                    double sum = 0;
                    for (int y = 0; y < 8; ++y)
                        sum += basis[static_cast<std::size_t>(v * 8 + y)] *
                               temp[static_cast<std::size_t>(y * 8 + u)];
                    const double q = step[static_cast<std::size_t>(v * 8 + u)];
                    coefficients[static_cast<std::size_t>(v * 8 + u)] = std::round(sum / q) * q;
                }
            for (int y = 0; y < 8; ++y) // and back
                for (int u = 0; u < 8; ++u) {
                    double sum = 0;
                    for (int v = 0; v < 8; ++v)
                        sum += basis[static_cast<std::size_t>(v * 8 + y)] *
                               coefficients[static_cast<std::size_t>(v * 8 + u)];
                    temp[static_cast<std::size_t>(y * 8 + u)] = sum;
                }
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) {
                    const int px = bx + x, py = by + y;
                    if (px < 0 || py < 0 || px >= plane.width || py >= plane.height) continue;
                    double sum = 0;
                    for (int u = 0; u < 8; ++u)
                        sum += basis[static_cast<std::size_t>(u * 8 + x)] *
                               temp[static_cast<std::size_t>(y * 8 + u)];
                    plane.at(px, py) = static_cast<float>(std::clamp(sum + 128, 0.0, 255.0));
                }
        }
}

} // namespace glyphtrain
