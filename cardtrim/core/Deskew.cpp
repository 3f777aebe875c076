#include "Deskew.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace cardtrim {

namespace {

constexpr double kDegreesPerRadian = 180.0 / std::numbers::pi;
constexpr double kCardHeightPerWidth = 53.98 / 85.60; // an ID-1 card

// A segment taken for a piece of a long edge.
struct EdgePiece {
    double degrees;
    double length;
    double leftX, rightX, midY;
};

// A near-horizontal segment too short to be taken alone, ends ordered left to right.
struct ShortPiece {
    double x1, y1, x2, y2, degrees, length;
};

// Pieces of one straight edge: a rotated edge with hard steps (a sharpening scanner, a render)
// is broken by the detector into pieces of a few hundred pixels or less, each along the edge.
// A piece joins a chain when its angle is within kJoinDegrees of the chain's and its left end
// lies within kJoinPixels of the chain's line carried on from the chain's right end.
constexpr double kJoinDegrees = 0.5;
constexpr double kJoinPixels = 3.0;

struct PieceChain {
    std::vector<const ShortPiece*> pieces;
    double length = 0;

    // The least-squares line through the pieces' ends: slope, and the y where it crosses x.
    double slope() const {
        double mx = 0, my = 0;
        for (const ShortPiece* p : pieces) mx += p->x1 + p->x2, my += p->y1 + p->y2;
        mx /= 2.0 * static_cast<double>(pieces.size());
        my /= 2.0 * static_cast<double>(pieces.size());
        double sxy = 0, sxx = 0;
        for (const ShortPiece* p : pieces) {
            sxy += (p->x1 - mx) * (p->y1 - my) + (p->x2 - mx) * (p->y2 - my);
            sxx += (p->x1 - mx) * (p->x1 - mx) + (p->x2 - mx) * (p->x2 - mx);
        }
        return sxx > 0 ? sxy / sxx : 0;
    }
    double yAt(double x) const {
        double mx = 0, my = 0;
        for (const ShortPiece* p : pieces) mx += p->x1 + p->x2, my += p->y1 + p->y2;
        mx /= 2.0 * static_cast<double>(pieces.size());
        my /= 2.0 * static_cast<double>(pieces.size());
        return my + slope() * (x - mx);
    }
};

// The chains of short pieces that together reach `shortest`, as edge pieces: their angle and
// middle from the line through their pieces, their length the sum of the pieces' (gaps do not
// count), their extent from the first piece's left end to the last one's right end.
std::vector<EdgePiece> joinedPieces(std::vector<ShortPiece>& shorts, double shortest) {
    std::sort(shorts.begin(), shorts.end(), [](const ShortPiece& a, const ShortPiece& b) { return a.x1 < b.x1; });
    std::vector<PieceChain> chains;
    for (const ShortPiece& piece : shorts) {
        PieceChain* joined = nullptr;
        for (PieceChain& chain : chains) {
            const ShortPiece& last = *chain.pieces.back();
            if (piece.x1 < last.x2 - kJoinPixels) continue; // overlaps the chain: another line
            const double slope = chain.pieces.size() > 1 ? chain.slope() : std::tan(last.degrees / kDegreesPerRadian);
            const double degrees = std::atan(slope) * kDegreesPerRadian;
            if (std::fabs(piece.degrees - degrees) > kJoinDegrees) continue;
            if (std::fabs(last.y2 + slope * (piece.x1 - last.x2) - piece.y1) > kJoinPixels) continue;
            joined = &chain;
            break;
        }
        if (joined == nullptr) joined = &chains.emplace_back();
        joined->pieces.push_back(&piece);
        joined->length += piece.length;
    }
    std::vector<EdgePiece> edges;
    for (const PieceChain& chain : chains) {
        if (chain.pieces.size() < 2 || !(chain.length >= shortest)) continue;
        const double left = chain.pieces.front()->x1, right = chain.pieces.back()->x2;
        edges.push_back({std::atan(chain.slope()) * kDegreesPerRadian, chain.length, left, right, chain.yAt((left + right) / 2)});
    }
    return edges;
}

} // namespace

std::optional<CardSkew> measureSkew(const lsd::LineSegment* segments, std::size_t count,
                                    std::int32_t cardWidth, std::int32_t imageWidth,
                                    std::int32_t imageHeight) {
    const double shortest = std::max(1.0, cardWidth / 3.0);
    std::vector<EdgePiece> pieces;
    std::vector<ShortPiece> shorts;
    // The short edges: the leftmost and the rightmost near-vertical segments a sixth of the
    // card's height long (the detector may break an edge into a few), by the x of their middles.
    double leftmost = imageWidth, rightmost = -1;
    for (std::size_t i = 0; i < count; ++i) {
        const lsd::LineSegment& s = segments[i];
        // The detector orders a segment's ends by its gradient: turn it to run left to right.
        double dx = s.x2 - s.x1, dy = s.y2 - s.y1;
        if (dx < 0) {
            dx = -dx;
            dy = -dy;
        }
        const double length = std::hypot(dx, dy);
        if (!(length >= shortest * kCardHeightPerWidth / 2)) continue;
        const double degrees = std::atan2(dy, dx) * kDegreesPerRadian;
        if (std::fabs(std::fabs(degrees) - 90) <= kMaxSkewDegrees) {
            leftmost = std::min(leftmost, (s.x1 + s.x2) / 2);
            rightmost = std::max(rightmost, (s.x1 + s.x2) / 2);
        }
        if (std::fabs(degrees) > kMaxSkewDegrees) continue;
        if (length >= shortest) {
            pieces.push_back({degrees, length, std::min(s.x1, s.x2), std::max(s.x1, s.x2), (s.y1 + s.y2) / 2});
        } else if (length >= shortest / 4) {
            const bool leftFirst = s.x1 <= s.x2;
            shorts.push_back({leftFirst ? s.x1 : s.x2, leftFirst ? s.y1 : s.y2, leftFirst ? s.x2 : s.x1,
                              leftFirst ? s.y2 : s.y1, degrees, length});
        }
    }
    // Long edges found only in pieces count as whole edges.
    for (const EdgePiece& joined : joinedPieces(shorts, shortest)) pieces.push_back(joined);
    if (pieces.empty()) return std::nullopt;

    const EdgePiece& longest =
        *std::max_element(pieces.begin(), pieces.end(),
                          [](const EdgePiece& a, const EdgePiece& b) { return a.length < b.length; });
    double weights = 0, angleSum = 0;
    double top = longest.midY, bottom = longest.midY, left = longest.leftX, right = longest.rightX;
    for (const EdgePiece& p : pieces) {
        if (std::fabs(p.degrees - longest.degrees) > 0.5) continue;
        const double w = p.length * p.length;
        weights += w;
        angleSum += w * p.degrees;
        top = std::min(top, p.midY);
        bottom = std::max(bottom, p.midY);
        left = std::min(left, p.leftX);
        right = std::max(right, p.rightX);
    }
    CardSkew skew;
    skew.degrees = angleSum / weights;
    // Across, the middle between the short edges when they lie a card's width apart; otherwise
    // the middle of the long edges' extent, which runs nearly from corner to corner when the
    // detector finds the edges whole (printed rules lie within them).
    const double across = rightmost - leftmost;
    skew.centreX =
        std::fabs(across - cardWidth) <= 0.05 * cardWidth ? (leftmost + rightmost) / 2 : (left + right) / 2;
    // Both long edges seen (a card is 0.63 of its width high): the middle between them; otherwise
    // the middle row of the image, where the card lies on a bed little higher than it.
    skew.centreY = bottom - top > 0.3 * cardWidth ? (top + bottom) / 2 : imageHeight / 2.0;
    skew.centreX = std::clamp(skew.centreX, 0.0, static_cast<double>(imageWidth));
    return skew;
}

Colour bedColour(const SourceImage& image) {
    std::int64_t sums[3] = {0, 0, 0};
    for (std::int32_t y = 0; y < image.height; ++y) {
        const std::uint8_t* row = image.row(y);
        for (std::int32_t x = 5; x < 15; ++x)
            for (int c = 0; c < 3; ++c)
                sums[c] += row[3 * x + c];
    }
    const std::int64_t n = std::int64_t{10} * std::max(1, image.height);
    Colour colour{};
    for (int c = 0; c < 3; ++c)
        colour.bytes[c] = static_cast<std::uint8_t>((sums[c] + n / 2) / n);
    return colour;
}

UprightFrame uprightFrame(const CardSkew& skew, std::int32_t cardWidth, std::int32_t imageHeight) {
    // An ID-1 card is 85.60 x 53.98 mm.
    const double w = std::max(0, cardWidth), h = w * kCardHeightPerWidth;
    const double radians = skew.degrees / kDegreesPerRadian;
    const double c = std::fabs(std::cos(radians)), s = std::fabs(std::sin(radians));
    const double addedX = w * c + h * s - w, addedY = w * s + h * c - h;
    UprightFrame frame;
    frame.centreX = skew.centreX - addedX / 2;
    frame.centreY = skew.centreY - addedY / 2;
    frame.height =
        std::clamp(static_cast<std::int32_t>(std::lround(imageHeight - addedY)), 1, std::max(1, imageHeight));
    return frame;
}

void straighten(const SourceImage& image, const CardSkew& skew, const UprightFrame& frame, Colour fill,
                std::uint8_t* out) {
    // Output pixel centre p comes from the source point c + R(a) (p - f), where c is the card's
    // centre in the source, f its centre in the output and R(a) turns by the card's angle a: the
    // upright output's rows follow the card's tilted edges in the source.
    const double radians = skew.degrees / kDegreesPerRadian;
    const double cosA = std::cos(radians), sinA = std::sin(radians);
    const std::int32_t W = image.width, H = image.height;
    const std::size_t pixelBytes = 3 * static_cast<std::size_t>(W);
    constexpr int kFraction = 20;
    constexpr double kOne = 1 << kFraction;
    const std::int64_t half = std::int64_t{1} << (kFraction - 1);
    const std::int64_t uLow = -half, uHigh = (std::int64_t{W} << kFraction) - half;
    const std::int64_t vLow = -half, vHigh = (std::int64_t{H} << kFraction) - half;
    const std::int64_t uLast = std::int64_t{W - 1} << kFraction, vLast = std::int64_t{H - 1} << kFraction;
    for (std::int32_t y = 0; y < frame.height; ++y) {
        std::uint8_t* to = out + static_cast<std::size_t>(y) * image.stride;
        const double dy = y + 0.5 - frame.centreY;
        // Source coordinates in pixel-centre units (pixel i at i) of output column 0; each column
        // further moves them by (cos a, sin a). They are followed in fixed point with 20 bits of
        // fraction (the drift over a row stays below 0.002 pixels), and the bilinear weights take
        // their top 8 bits.
        const double dx0 = 0.5 - frame.centreX;
        std::int64_t u = std::llround((skew.centreX + cosA * dx0 - sinA * dy - 0.5) * kOne);
        std::int64_t v = std::llround((skew.centreY + sinA * dx0 + cosA * dy - 0.5) * kOne);
        const std::int64_t du = std::llround(cosA * kOne), dv = std::llround(sinA * kOne);
        for (std::int32_t x = 0; x < W; ++x, u += du, v += dv) {
            std::uint8_t* px = to + 3 * static_cast<std::size_t>(x);
            // Half a pixel beyond the outer pixel centres still lies on the image.
            if (u < uLow || u > uHigh || v < vLow || v > vHigh) {
                std::memcpy(px, fill.bytes, 3);
                continue;
            }
            const std::int64_t cu = std::clamp<std::int64_t>(u, 0, uLast),
                               cv = std::clamp<std::int64_t>(v, 0, vLast);
            // The pair of columns (rows) around the point; at the last one, the pair before it
            // with the whole weight on its second.
            auto x0 = static_cast<std::int32_t>(cu >> kFraction),
                 y0 = static_cast<std::int32_t>(cv >> kFraction);
            int fx = static_cast<int>((cu >> (kFraction - 8)) & 255),
                fy = static_cast<int>((cv >> (kFraction - 8)) & 255);
            if (x0 >= W - 1) {
                x0 = std::max(0, W - 2);
                fx = W > 1 ? 256 : 0;
            }
            if (y0 >= H - 1) {
                y0 = std::max(0, H - 2);
                fy = H > 1 ? 256 : 0;
            }
            const std::int32_t x1 = std::min(x0 + 1, W - 1), y1 = std::min(y0 + 1, H - 1);
            const std::uint8_t* a = image.row(y0) + 3 * static_cast<std::size_t>(x0);
            const std::uint8_t* b = image.row(y0) + 3 * static_cast<std::size_t>(x1);
            const std::uint8_t* c = image.row(y1) + 3 * static_cast<std::size_t>(x0);
            const std::uint8_t* d = image.row(y1) + 3 * static_cast<std::size_t>(x1);
            for (int k = 0; k < 3; ++k) {
                const int upper = a[k] * (256 - fx) + b[k] * fx, lower = c[k] * (256 - fx) + d[k] * fx;
                px[k] = static_cast<std::uint8_t>((upper * (256 - fy) + lower * fy + 32768) >> 16);
            }
        }
        std::memset(to + pixelBytes, 0, image.stride - pixelBytes);
    }
}

} // namespace cardtrim
