#include "ScanMaker.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace cardsynth {

using platform::Image;

namespace {

// Area-averaging weights: output sample j covers source [j s, (j + 1) s) with s = source / target.
struct Span {
    int first;
    std::vector<float> weights;
};

std::vector<Span> areaSpans(int source, int target) {
    std::vector<Span> spans(static_cast<std::size_t>(target));
    const double scale = static_cast<double>(source) / target;
    for (int j = 0; j < target; ++j) {
        const double from = j * scale, to = std::min<double>(source, (j + 1) * scale);
        Span& span = spans[static_cast<std::size_t>(j)];
        span.first = static_cast<int>(std::floor(from));
        for (int i = span.first; i < to; ++i) {
            const double overlap = std::min<double>(i + 1, to) - std::max<double>(i, from);
            span.weights.push_back(static_cast<float>(overlap / (to - from)));
        }
    }
    return spans;
}

// Scales planes of floats (width x height x channels) by area averaging; sample(x, y, c) gives a
// value of the source plane, so that the plane need not be held in memory.
template <class Sample>
std::vector<float> resample(const Sample& sample, int width, int height, int channels, int newWidth, int newHeight) {
    const auto columns = areaSpans(width, newWidth), rows = areaSpans(height, newHeight);
    std::vector<float> across(static_cast<std::size_t>(newWidth) * static_cast<std::size_t>(height) * static_cast<std::size_t>(channels));
    for (int y = 0; y < height; ++y)
        for (int j = 0; j < newWidth; ++j)
            for (int c = 0; c < channels; ++c) {
                float sum = 0;
                const Span& span = columns[static_cast<std::size_t>(j)];
                for (std::size_t k = 0; k < span.weights.size(); ++k)
                    sum += span.weights[k] * sample(span.first + static_cast<int>(k), y, c);
                across[(static_cast<std::size_t>(y) * static_cast<std::size_t>(newWidth) + static_cast<std::size_t>(j)) * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] = sum;
            }
    std::vector<float> out(static_cast<std::size_t>(newWidth) * static_cast<std::size_t>(newHeight) * static_cast<std::size_t>(channels));
    for (int i = 0; i < newHeight; ++i) {
        const Span& span = rows[static_cast<std::size_t>(i)];
        for (int j = 0; j < newWidth * channels; ++j) {
            float sum = 0;
            for (std::size_t k = 0; k < span.weights.size(); ++k)
                sum += span.weights[k] * across[(static_cast<std::size_t>(span.first) + k) * static_cast<std::size_t>(newWidth * channels) + static_cast<std::size_t>(j)];
            out[static_cast<std::size_t>(i) * static_cast<std::size_t>(newWidth * channels) + static_cast<std::size_t>(j)] = sum;
        }
    }
    return out;
}

std::uint8_t clampByte(float v) {
    return v <= 0 ? 0 : v >= 255 ? 255 : static_cast<std::uint8_t>(v + 0.5f);
}

// 4096 normal deviates drawn once: per-pixel noise then costs a table look-up.
const std::array<float, 4096>& normalTable() {
    static const std::array<float, 4096> table = [] {
        std::array<float, 4096> t{};
        toolsupport::Random random(12345);
        for (auto& v : t) v = static_cast<float>(random.normal());
        return t;
    }();
    return table;
}

// Gaussian blur, separable: rows, then columns, with the image's edge pixels repeated beyond
// it. Each output sums its kernel taps in ascending order in float, whichever loop computes it.
// The row sums are kept for the 2 r + 1 rows a column sum needs, so the rows can be replaced in
// place: row y is written only after every row sum that needs its old pixels.
void blur(Image& image, double sigma) {
    if (sigma < 0.05) return;
    const int radius = std::max(1, static_cast<int>(std::ceil(2.5 * sigma)));
    std::vector<float> kernel(static_cast<std::size_t>(2 * radius + 1));
    float total = 0;
    for (int i = -radius; i <= radius; ++i) total += kernel[static_cast<std::size_t>(i + radius)] = static_cast<float>(std::exp(-i * i / (2 * sigma * sigma)));
    for (auto& k : kernel) k /= total;
    const int w = image.width, h = image.height, ch = image.channels();
    const auto rowSize = static_cast<std::size_t>(w) * static_cast<std::size_t>(ch);
    const auto window = static_cast<std::size_t>(2 * radius + 1);
    std::vector<float> rowSums(window * rowSize);
    auto slot = [&](int y) { return rowSums.data() + static_cast<std::size_t>(y) % window * rowSize; };
    // Along a row: the taps of an inner pixel never leave the row; the edge pixels repeat.
    const int innerFirst = std::min(radius, w), innerLast = std::max(innerFirst, w - radius); // [first, last)
    auto sumRow = [&](int y) {
        const std::uint8_t* in = image.row(y);
        float* out = slot(y);
        auto edgePixel = [&](int x) {
            for (int c = 0; c < ch; ++c) {
                float sum = 0;
                for (int i = -radius; i <= radius; ++i)
                    sum += kernel[static_cast<std::size_t>(i + radius)] * in[static_cast<std::size_t>(std::clamp(x + i, 0, w - 1) * ch + c)];
                out[static_cast<std::size_t>(x * ch + c)] = sum;
            }
        };
        for (int x = 0; x < innerFirst; ++x) edgePixel(x);
        for (int x = innerLast; x < w; ++x) edgePixel(x);
        const auto first = static_cast<std::size_t>(innerFirst * ch), last = static_cast<std::size_t>(innerLast * ch);
        for (std::size_t j = first; j < last; ++j) out[j] = 0;
        for (int i = -radius; i <= radius; ++i) {
            const float k = kernel[static_cast<std::size_t>(i + radius)];
            const std::uint8_t* tap = in + i * ch;
            for (std::size_t j = first; j < last; ++j) out[j] += k * tap[j];
        }
    };
    int summed = 0; // rows 0 .. summed - 1 have their sums
    std::vector<float> sum(rowSize);
    for (int y = 0; y < h; ++y) {
        for (; summed < h && summed <= y + radius; ++summed) sumRow(summed);
        std::fill(sum.begin(), sum.end(), 0.0f);
        for (int i = -radius; i <= radius; ++i) {
            const float k = kernel[static_cast<std::size_t>(i + radius)];
            const float* tap = slot(std::clamp(y + i, 0, h - 1));
            for (std::size_t j = 0; j < rowSize; ++j) sum[j] += k * tap[j];
        }
        std::uint8_t* out = image.row(y);
        for (std::size_t j = 0; j < rowSize; ++j) out[j] = clampByte(sum[j]);
    }
}

// The Keys cubic (a = -0.5) weights of the four taps around a sample at fraction t past the
// second tap.
void cubicWeights(double t, double w[4]) {
    const double t2 = t * t, t3 = t2 * t;
    w[0] = -0.5 * t3 + t2 - 0.5 * t;
    w[1] = 1.5 * t3 - 2.5 * t2 + 1;
    w[2] = -1.5 * t3 + 2 * t2 + 0.5 * t;
    w[3] = 0.5 * t3 - 0.5 * t2;
}

// Lays the card, as premultiplied colour and outline planes (4 floats a pixel, width x height),
// on the bed turned by `degrees` about the card's centre, which lies at (centreX, centreY) of the
// scan: each scan pixel takes the bicubic sample of the upright card at the point it shows
// (nothing beyond the card's planes) over the bed.
void layTurned(Image& bed, const std::vector<float>& planes, int width, int height, double centreX, double centreY,
               double degrees) {
    const double radians = degrees * 3.14159265358979323846 / 180.0;
    const double c = std::cos(radians), s = std::sin(radians);
    const double halfX = (width * std::fabs(c) + height * std::fabs(s)) / 2 + 3;
    const double halfY = (width * std::fabs(s) + height * std::fabs(c)) / 2 + 3;
    const int x0 = std::max(0, static_cast<int>(centreX - halfX)), x1 = std::min(bed.width, static_cast<int>(centreX + halfX) + 1);
    const int y0 = std::max(0, static_cast<int>(centreY - halfY)), y1 = std::min(bed.height, static_cast<int>(centreY + halfY) + 1);
    auto tap = [&](int x, int y, int k) {
        return x < 0 || y < 0 || x >= width || y >= height ? 0.0f
               : planes[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4 + static_cast<std::size_t>(k)];
    };
    for (int y = y0; y < y1; ++y) {
        std::uint8_t* out = bed.row(y);
        for (int x = x0; x < x1; ++x) {
            // Back from the scan to the upright card (turned by minus the angle), in pixel-centre
            // units of the card's planes.
            const double dx = x + 0.5 - centreX, dy = y + 0.5 - centreY;
            const double u = c * dx + s * dy + width / 2.0 - 0.5, v = -s * dx + c * dy + height / 2.0 - 0.5;
            if (u < -2 || v < -2 || u > width + 1 || v > height + 1) continue;
            const int iu = static_cast<int>(std::floor(u)), iv = static_cast<int>(std::floor(v));
            double wx[4], wy[4];
            cubicWeights(u - iu, wx);
            cubicWeights(v - iv, wy);
            double sample[4] = {0, 0, 0, 0};
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i) {
                    const double w = wx[i] * wy[j];
                    for (int k = 0; k < 4; ++k) sample[k] += w * tap(iu - 1 + i, iv - 1 + j, k);
                }
            const double cover = std::clamp(sample[3], 0.0, 1.0);
            if (cover <= 0) continue;
            for (int k = 0; k < 3; ++k)
                out[3 * x + k] = clampByte(static_cast<float>(sample[k] + (1 - cover) * out[3 * x + k]));
        }
    }
}

} // namespace

int millimetresToPixels(double mm, int dpi) { return static_cast<int>(std::lround(mm * dpi / 25.4)); }

Scan layOnBed(const Image& card, const std::vector<std::uint8_t>& mask, const CardDesign& design, int dpi, double leftMm, double topMm,
              double skewDegrees) {
    const auto& bed = design.scan;
    const int width = static_cast<int>(std::lround(static_cast<double>(card.width) * dpi / design.dpi));
    const int height = static_cast<int>(std::lround(static_cast<double>(card.height) * dpi / design.dpi));
    // The turned card's bounding box is larger than the card by this much.
    const double radians = skewDegrees * 3.14159265358979323846 / 180.0;
    const double cosA = std::cos(radians), sinA = std::sin(radians);
    const int growX = skewDegrees == 0 ? 0 : static_cast<int>(std::ceil(width * std::fabs(cosA) + height * std::fabs(sinA) - width));
    const int growY = skewDegrees == 0 ? 0 : static_cast<int>(std::ceil(width * std::fabs(sinA) + height * std::fabs(cosA) - height));
    Scan scan;
    scan.image = Image::blank(millimetresToPixels(bed.bedWidthMm, dpi) + growX, millimetresToPixels(bed.bedHeightMm, dpi) + growY,
                              platform::PixelFormat::Bgr24);
    for (std::size_t i = 0; i < scan.image.pixels.size(); i += 3) {
        scan.image.pixels[i] = bed.bedColor[2];
        scan.image.pixels[i + 1] = bed.bedColor[1];
        scan.image.pixels[i + 2] = bed.bedColor[0];
    }
    scan.card = {millimetresToPixels(leftMm, dpi) + growX / 2, millimetresToPixels(topMm, dpi) + growY / 2, 0, 0};
    scan.card.right = scan.card.left + width;
    scan.card.bottom = scan.card.top + height;
    scan.skewDegrees = skewDegrees;
    const double centreX = scan.card.left + width / 2.0, centreY = scan.card.top + height / 2.0;
    const double halves[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int i = 0; i < 4; ++i) {
        const double dx = halves[i][0] * width / 2.0, dy = halves[i][1] * height / 2.0;
        scan.corners[i] = {centreX + cosA * dx - sinA * dy, centreY + sinA * dx + cosA * dy};
    }
    if (skewDegrees != 0) {
        std::vector<float> planes;
        if (width == card.width && height == card.height) {
            planes.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
            for (std::size_t i = 0; i < mask.size() && i * 4 < planes.size(); ++i) {
                const float m = mask[i];
                for (std::size_t c = 0; c < 3; ++c) planes[4 * i + c] = m * card.pixels[3 * i + c];
                planes[4 * i + 3] = m;
            }
        } else {
            auto premultiplied = [&](int x, int y, int c) {
                const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(card.width) + static_cast<std::size_t>(x);
                const float m = mask[i];
                return c == 3 ? m : m * card.pixels[3 * i + static_cast<std::size_t>(c)];
            };
            planes = resample(premultiplied, card.width, card.height, 4, width, height);
        }
        layTurned(scan.image, planes, width, height, centreX, centreY, skewDegrees);
        return scan;
    }
    if (width == card.width && height == card.height) {
        // At the design's own resolution the outline alone decides: the card inside it, the bed
        // in the corners (what the weighted sum below gives for weights of 0 and 1).
        for (int y = 0; y < height; ++y) {
            const int sy = scan.card.top + y;
            if (sy < 0 || sy >= scan.image.height) continue;
            for (int x = 0; x < width; ++x) {
                const int sx = scan.card.left + x;
                if (sx < 0 || sx >= scan.image.width || mask[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] == 0) continue;
                std::memcpy(scan.image.row(sy) + 3 * sx, card.row(y) + 3 * x, 3);
            }
        }
        return scan;
    }
    // The card's colour premultiplied by its outline, so the corners take the bed's colour; the
    // outline itself is the fourth channel.
    auto premultiplied = [&](int x, int y, int c) {
        const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(card.width) + static_cast<std::size_t>(x);
        const float m = mask[i];
        return c == 3 ? m : m * card.pixels[3 * i + static_cast<std::size_t>(c)];
    };
    const std::vector<float> scaled = resample(premultiplied, card.width, card.height, 4, width, height);
    for (int y = 0; y < height; ++y) {
        const int sy = scan.card.top + y;
        if (sy < 0 || sy >= scan.image.height) continue;
        for (int x = 0; x < width; ++x) {
            const int sx = scan.card.left + x;
            if (sx < 0 || sx >= scan.image.width) continue;
            const float* p = scaled.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
            std::uint8_t* out = scan.image.row(sy) + 3 * sx;
            for (int c = 0; c < 3; ++c) out[c] = clampByte(p[c] + (1 - p[3]) * static_cast<float>(out[c]));
        }
    }
    return scan;
}

Scan layOnBedAtRandom(const Image& card, const std::vector<std::uint8_t>& mask, const CardDesign& design, int dpi,
                      toolsupport::Random& random, double skewDegrees) {
    const auto& bed = design.scan;
    // One draw per statement: the order in which a call's arguments are evaluated is unspecified
    // and differs between compilers and processors, and the same seed must lay the card in the
    // same place everywhere.
    const double topMm = random.uniform(bed.cardTopMm[0], bed.cardTopMm[1]);
    const double leftMm = random.uniform(bed.cardLeftMm[0], bed.cardLeftMm[1]);
    return layOnBed(card, mask, design, dpi, leftMm, topMm, skewDegrees);
}

void distort(Image& image, const Distortions& d, toolsupport::Random& random) {
    blur(image, d.blurSigma);
    const auto& table = normalTable();
    // One look-up table for brightness and contrast, applied before the noise.
    std::array<float, 256> tone{};
    for (int v = 0; v < 256; ++v) tone[static_cast<std::size_t>(v)] = static_cast<float>((v - 128) * d.contrast + 128 + d.brightness);
    const float sigma = static_cast<float>(d.noiseSigma);
    std::uint64_t bits = 0;
    int left = 0;
    for (auto& v : image.pixels) {
        float value = tone[v];
        if (sigma > 0) {
            if (left == 0) {
                bits = random.next();
                left = 5;
            }
            value += sigma * table[bits & 4095];
            bits >>= 12;
            --left;
        }
        v = clampByte(value);
    }
}

Image shifted(const Image& image, int dx, int dy) {
    Image out = Image::blank(image.width, image.height, image.format);
    out.sourceBitsPerPixel = image.sourceBitsPerPixel;
    const int ch = image.channels();
    for (int y = 0; y < image.height; ++y) {
        const int sy = std::clamp(y - dy, 0, image.height - 1);
        for (int x = 0; x < image.width; ++x) {
            const int sx = std::clamp(x - dx, 0, image.width - 1);
            std::memcpy(out.row(y) + ch * x, image.row(sy) + ch * sx, static_cast<std::size_t>(ch));
        }
    }
    return out;
}

Image stacked(const Image& top, const Image& bottom) {
    Image out = Image::blank(std::max(top.width, bottom.width), top.height + bottom.height, top.format);
    for (int y = 0; y < top.height; ++y) std::memcpy(out.row(y), top.row(y), top.rowBytes());
    for (int y = 0; y < bottom.height; ++y) std::memcpy(out.row(top.height + y), bottom.row(y), bottom.rowBytes());
    return out;
}

} // namespace cardsynth
