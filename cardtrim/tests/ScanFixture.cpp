/*
 * Builds test scans whose card position is known in advance. A Picture, either painted stroke by
 * stroke in drawnCard or loaded by referenceCards, goes with a Placement into drawScan, which
 * converts millimetres to pixels, resamples the picture at the scan resolution and adds noise. An
 * upright card is drawn there directly, while a turned one is handed to drawTurned, which first
 * enlarges the bed. Both paths write the same padded row layout and leave the card's upright
 * rectangle in Scan::card. Random generators are local and seeded from the arguments, so equal
 * inputs give equal scans with the same standard library.
 */
#include "ScanFixture.h"

#include "platform/FileSystem.h"
#include "platform/Image.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>

namespace cardtrim::fixture {

namespace {

// These two are both the canvas of drawnCard and the size that referenceCards demands of a file.
constexpr int kCardWidth300 = 1012;
constexpr int kCardHeight300 = 638;
// At 300 dpi this is 36 * 25.4 / 300 = 3.05 mm.
constexpr int kCornerRadius300 = 36;
// Painted into the picture itself, so the corners keep this colour whatever bed a placement asks
// for.
constexpr std::uint8_t kOutsideCorner = 24;

// Rounds to the nearest pixel: 92 mm at 300 dpi is 1086.6 and gives 1087, and 3 mm is 35.4 and
// gives 35.
int mmToPixels(double mm, int dpi) {
    return static_cast<int>(std::lround(mm * dpi / 25.4));
}

// Inside the rounded rectangle [0, w) x [0, h) with corner radius r (pixel centres).
bool insideRounded(double x, double y, double w, double h, double r) {
    // The nearest point of the rectangle shrunk by r on each side. Beside a straight edge only one
    // coordinate differs, by at most r, so the test can fail only in a corner. The first pixel
    // centre (0.5, 0.5) lies 35.5 from (36, 36) both ways, and 2520.5 > 1296 puts it outside.
    // Clamping needs r to be no more than half of either side.
    const double cx = std::clamp(x, r, w - r);
    const double cy = std::clamp(y, r, h - r);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}

// x1 and y1 are exclusive. The box is clipped to the picture, so a caller may pass one that runs
// over an edge, as the 18-character row in drawnCard does. Colours come in as red, green, blue but
// are stored blue first.
void fillBox(Picture& p, int x0, int y0, int x1, int y1, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    for (int y = std::max(0, y0); y < std::min(p.height, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(p.width, x1); ++x) {
            std::uint8_t* px = &p.bgr[(static_cast<std::size_t>(y) * p.width + x) * 3];
            px[0] = b;
            px[1] = g;
            px[2] = r;
        }
}

// A line of "characters": strokes in boxes of the given height.
void textLine(Picture& p, int x, int baseline, int height, int characters, std::uint8_t r, std::uint8_t g,
              std::uint8_t b, unsigned seed) {
    // The standard fixes the output of mt19937, so a seed gives the same strokes everywhere.
    std::mt19937 random(seed);
    // Integer arithmetic: height 32 gives an advance of 35, a gap of 3 pixels between boxes, and a
    // stroke of 32 / 9 = 3.
    const int advance = height * 11 / 10;
    const int stroke = std::max(2, height / 9);
    for (int c = 0; c < characters; ++c) {
        const int left = x + c * advance;
        const int top = baseline - height;
        // The middle bar is drawn for each character, so none is blank whatever the three draws
        // below say.
        fillBox(p, left, top + height / 2 - stroke / 2, left + height, top + height / 2 + stroke / 2 + 1, r,
                g, b);
        // Each of the three draws is taken whether or not its stroke is painted, so adding or
        // reordering one changes the strokes after it.
        if (random() % 2)
            fillBox(p, left + height / 2 - stroke / 2, top, left + height / 2 + stroke / 2 + 1, baseline, r,
                    g, b);
        if (random() % 2) fillBox(p, left, top, left + stroke, baseline, r, g, b);
        if (random() % 2) fillBox(p, left, baseline - stroke, left + height, baseline, r, g, b);
    }
}

// The card turned by the placement's angle about its centre on a bed grown to hold it: each scan
// pixel is the mean of 3 x 3 samples, each taken from the card picture where it falls on the card
// and from the bed elsewhere.
void drawTurned(Scan& scan, const Picture& card, const Placement& placement, int cardWidth, int cardHeight,
                double step, std::mt19937& random, std::uniform_int_distribution<int>& noise) {
    const double radians = placement.skewDegrees * 3.14159265358979323846 / 180.0;
    const double c = std::cos(radians), s = std::sin(radians);
    // The bounding box of the turned card less its upright size. For 1012 x 638 at 2 degrees the
    // width needs 1033.6, so growX is 22, and the height needs 672.9, so growY is 35.
    const int growX =
        static_cast<int>(std::ceil(cardWidth * std::fabs(c) + cardHeight * std::fabs(s) - cardWidth));
    const int growY =
        static_cast<int>(std::ceil(cardWidth * std::fabs(s) + cardHeight * std::fabs(c) - cardHeight));
    scan.width += growX;
    scan.height += growY;
    // The buffer laid out by drawScan no longer fits once the width has changed, so stride and
    // bytes are set again before any pixel is written.
    scan.stride = static_cast<std::size_t>((24 * scan.width + 31) / 32 * 4);
    scan.bytes.assign(scan.stride * static_cast<std::size_t>(scan.height), 0);
    // Integer halves: of a growth of 35, 17 goes above the card and the odd pixel falls below it.
    scan.card.left += growX / 2;
    scan.card.right += growX / 2;
    scan.card.top += growY / 2;
    scan.card.bottom += growY / 2;
    // Taken after the shift above, so the card turns about its place on the enlarged bed.
    const double centreX = scan.card.left + cardWidth / 2.0, centreY = scan.card.top + cardHeight / 2.0;
    for (int y = 0; y < scan.height; ++y) {
        for (int x = 0; x < scan.width; ++x) {
            int sum[3] = {0, 0, 0};
            for (int sy = 0; sy < 3; ++sy)
                for (int sx = 0; sx < 3; ++sx) {
                    // Back from the scan to the upright card: turned by minus the angle.
                    const double dx = x + (sx + 0.5) / 3 - centreX, dy = y + (sy + 0.5) / 3 - centreY;
                    const double cx = c * dx + s * dy + cardWidth / 2.0,
                                 cy = -s * dx + c * dy + cardHeight / 2.0;
                    // Decided for each sample, so a pixel on a slanted edge blends card and bed.
                    // The test must come before the casts below, which would turn -0.5 into column
                    // 0.
                    if (cx < 0 || cy < 0 || cx >= cardWidth || cy >= cardHeight) {
                        for (int k = 0; k < 3; ++k)
                            sum[k] += placement.bed;
                        continue;
                    }
                    const int px = std::min(card.width - 1, static_cast<int>(cx * step));
                    const int py = std::min(card.height - 1, static_cast<int>(cy * step));
                    const std::uint8_t* in = &card.bgr[(static_cast<std::size_t>(py) * card.width + px) * 3];
                    for (int k = 0; k < 3; ++k)
                        sum[k] += in[k];
                }
            // Adding 4 before dividing by 9 rounds to nearest: four samples of 230 and five of 22
            // sum to 1030 and give 114. The clamp keeps noise from wrapping a byte round.
            std::uint8_t* out = scan.pixel(x, y);
            for (int k = 0; k < 3; ++k)
                out[k] = static_cast<std::uint8_t>(std::clamp((sum[k] + 4) / 9 + noise(random), 0, 255));
        }
    }
}

} // namespace

// Later shapes paint over earlier ones, so the order is background, text, photo and, last,
// corners.
Picture drawnCard() {
    Picture p;
    p.width = kCardWidth300;
    p.height = kCardHeight300;
    p.bgr.resize(static_cast<std::size_t>(p.width) * p.height * 3);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            std::uint8_t* px = &p.bgr[(static_cast<std::size_t>(y) * p.width + x) * 3];
            // Lies between -3 and 3, so the bytes stay within 227 to 239.
            const int shade = static_cast<int>(std::lround(3 * std::sin(x / 40.0) * std::cos(y / 55.0)));
            px[0] = static_cast<std::uint8_t>(230 + shade);
            px[1] = static_cast<std::uint8_t>(236 + shade);
            px[2] = static_cast<std::uint8_t>(236 + shade);
        }
    // Labels in blue, values in black, as on an identity card.
    const int rows[] = {110, 180, 250, 320};
    for (int i = 0; i < 4; ++i) {
        // Each row has its own seeds, 10 to 13 for labels and 20 to 23 for values, so the rows
        // differ from one another but not from run to run.
        textLine(p, 98, rows[i], 26, 2, 80, 110, 170, 10u + static_cast<unsigned>(i));
        // Rows grow from 4 to 10 characters; the longest ends at 188 + 9 * 35 + 32 = 535, left of
        // the photo at 727.
        textLine(p, 188, rows[i], 32, 4 + 2 * i, 20, 20, 20, 20u + static_cast<unsigned>(i));
    }
    textLine(p, 98, 548, 26, 6, 80, 110, 170, 31);
    textLine(p, 330, 550, 40, 18, 10, 10, 10, 32);
    // The photo: a grey-blue box with a head and shoulders.
    fillBox(p, 727, 95, 977, 415, 202, 206, 212);
    for (int y = 95; y < 415; ++y)
        for (int x = 727; x < 977; ++x) {
            // Two ellipses centred on the box's middle column, 852: the head reaches down to y =
            // 262 and the shoulders start at 270. Only the upper half of the second is used, which
            // leaves a strip of background under it.
            const double hx = (x - 852) / 56.0, hy = (y - 200) / 62.0;
            const double sx = (x - 852) / 106.0, sy = (y - 400) / 130.0;
            if (hx * hx + hy * hy <= 1)
                fillBox(p, x, y, x + 1, y + 1, 120, 108, 112);
            else if (sx * sx + sy * sy <= 1 && y < 400)
                fillBox(p, x, y, x + 1, y + 1, 64, 78, 100);
        }
    // Outside the rounded corners, the colour of the bed.
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            if (!insideRounded(x + 0.5, y + 0.5, p.width, p.height, kCornerRadius300))
                fillBox(p, x, y, x + 1, y + 1, kOutsideCorner, kOutsideCorner, kOutsideCorner);
    return p;
}

// A file that cannot be read or has another size is skipped without a word, so the list may hold
// fewer than six cards and an index does not tell which side it is.
std::vector<Picture> referenceCards() {
    std::vector<Picture> cards;
    const char* root = std::getenv("CARDSCAN_SOURCE_DIR");
    if (root == nullptr || *root == '\0') return cards;
    const std::string identityCards = std::string(root) + "/cardtrim/tests/data",
                      permits = std::string(root) + "/data/reference";
    for (const char* side : {"id-front", "id-back", "hk-front", "hk-back", "tw-front", "tw-back"}) {
        // Only the identity card's names begin with 'i'; the hk and tw sides come from the
        // permits' folder.
        auto image =
            platform::readImageFile((side[0] == 'i' ? identityCards : permits) + "/" + side + ".png");
        if (!image || image->width != kCardWidth300 || image->height != kCardHeight300) continue;
        const platform::Image bgr = platform::toBgr(*image);
        cards.push_back({bgr.width, bgr.height, bgr.pixels});
    }
    return cards;
}

// Left is drawn before top, and swapping them would change the placement that each seed gives.
// Noise amplitude, bed colour and angle keep their defaults. Even at 5 mm and 1.2 mm a 1012 x 638
// card fits at 300 dpi: 59 + 1012 < 1087 and 14 + 638 < 657.
Placement randomPlacement(std::int32_t dpi, std::uint32_t seed) {
    std::mt19937 random(seed);
    Placement p;
    p.dpi = dpi;
    p.leftMm = std::uniform_real_distribution<double>(1.0, 5.0)(random);
    p.topMm = std::uniform_real_distribution<double>(0.3, 1.2)(random);
    p.seed = seed;
    return p;
}

// Takes the picture to be at 300 dpi. The placement's noise must not be negative, since it bounds
// the distribution on both sides, and the card must come out at least one pixel wide, since step
// divides by that width.
Scan drawScan(const Picture& card, const Placement& placement) {
    const int dpi = placement.dpi;
    Scan scan;
    scan.dpi = dpi;
    scan.width = mmToPixels(92.0, dpi);
    scan.height = mmToPixels(55.6, dpi);
    // Rows are rounded up to whole 32-bit words: 1087 pixels take 3261 bytes and get a stride of
    // 3264.
    scan.stride = static_cast<std::size_t>((24 * scan.width + 31) / 32 * 4);
    scan.bytes.assign(scan.stride * static_cast<std::size_t>(scan.height), 0);

    const int cardWidth = static_cast<int>(std::lround(static_cast<double>(card.width) * dpi / 300.0));
    const int cardHeight = static_cast<int>(std::lround(static_cast<double>(card.height) * dpi / 300.0));
    const int left = mmToPixels(placement.leftMm, dpi);
    const int top = mmToPixels(placement.topMm, dpi);
    scan.card = {left, top, left + cardWidth, top + cardHeight};

    std::mt19937 random(placement.seed);
    std::uniform_int_distribution<int> noise(-placement.noise, placement.noise);
    // Picture pixels per scan pixel, from the widths but used for rows as well. The two sides
    // round separately, so the row index can overshoot: at 100 dpi a 1012 x 638 card becomes 337 x
    // 213, step is 3.003 and the last sample falls on row 639, which the min below brings back to
    // 637.
    const double step = static_cast<double>(card.width) / cardWidth;
    if (placement.skewDegrees != 0) {
        drawTurned(scan, card, placement, cardWidth, cardHeight, step, random, noise);
        return scan;
    }
    for (int y = 0; y < scan.height; ++y) {
        for (int x = 0; x < scan.width; ++x) {
            std::uint8_t* out = scan.pixel(x, y);
            const int cx = x - left, cy = y - top;
            int value[3] = {placement.bed, placement.bed, placement.bed};
            // An upright card starts on a whole pixel, so a pixel is either all card or all bed
            // and one test per pixel is enough.
            if (cx >= 0 && cy >= 0 && cx < cardWidth && cy < cardHeight) {
                // The mean of 3 x 3 samples of the card picture within the scan pixel.
                int sum[3] = {0, 0, 0};
                for (int sy = 0; sy < 3; ++sy)
                    for (int sx = 0; sx < 3; ++sx) {
                        const int px =
                            std::min(card.width - 1, static_cast<int>((cx + (sx + 0.5) / 3) * step));
                        const int py =
                            std::min(card.height - 1, static_cast<int>((cy + (sy + 0.5) / 3) * step));
                        const std::uint8_t* in =
                            &card.bgr[(static_cast<std::size_t>(py) * card.width + px) * 3];
                        for (int c = 0; c < 3; ++c)
                            sum[c] += in[c];
                    }
                for (int c = 0; c < 3; ++c)
                    value[c] = (sum[c] + 4) / 9;
            }
            // Noise is drawn for bed and card alike, byte by byte in row order, so the sequence
            // does not depend on where the card lies.
            for (int c = 0; c < 3; ++c)
                out[c] = static_cast<std::uint8_t>(std::clamp(value[c] + noise(random), 0, 255));
        }
    }
    return scan;
}

} // namespace cardtrim::fixture
