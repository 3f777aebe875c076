/*
 * Makes the scanner's images: a card description is drawn as two flat sides, and each side is laid
 * on a bed, distorted, seen under the chosen light and cropped. CardImaging keeps the design, its
 * outline mask, the renderer and the crop library once they have loaded, and loads each on first
 * use. draw or design must have succeeded before scan, which reads the design without testing for
 * it. The free functions read the settings, resize images and write bitmap files with a resolution
 * in the header.
 */
#include "Imaging.h"

#include "CardCrop.h"
#ifdef KV27_DRAWS_CARDS
#include "CardRenderer.h"
#endif
#include "Random.h"
#include "ScanMaker.h"
#include "platform/Dib.h"
#include "platform/FileSystem.h"
#include "platform/Ini.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace kv27 {

using platform::Image;
using platform::PixelFormat;

// Zero marks an unknown index, so that each caller can choose its own fallback.
int dpiOfIndex(int index) {
    switch (index) {
    case 0:
        return 150;
    case 1:
        return 200;
    case 2:
        return 300;
    default:
        return 0;
    }
}

ScanSettings readScanSettings(const std::string& configurePath, int device) {
    const std::string section = "Device" + std::to_string(device);
    ScanSettings s;
    // A missing key reads as index 2, thus 300 dpi, and an unknown index such as 7 comes back as 0
    // and also ends at 300.
    const int dpi = dpiOfIndex(platform::readProfileInt(section, "DPI", 2, configurePath));
    s.dpi = dpi != 0 ? dpi : 300;
    const int light = platform::readProfileInt(section, "ScanLight", 4, configurePath);
    s.light = light >= 0 && light <= 4 ? light : 4;
    const int merge = platform::readProfileInt(section, "MergeImage", 1, configurePath);
    // Only 0 turns merging off; 5 counts as on.
    s.merge = merge != 0;
    return s;
}

// Works in two stages: repeated halving until less than a factor of 2 is left in one direction,
// then bilinear sampling to the exact size. From 1000 x 1000 to 300 x 300, one halving gives 500 x
// 500; 500 is below 600, so the rest is interpolated. The proportions are not kept, and an equal
// size returns a plain copy.
Image resized(const Image& image, int width, int height) {
    if (width == image.width && height == image.height) return image;
    Image source = image;
    // Shrinking by more than half first halves by 2 x 2 averages, so that no source pixel is
    // skipped.
    while (source.width >= 2 * width && source.height >= 2 * height && source.width > 1 &&
           source.height > 1) {
        // Integer division drops the last column or row of an odd size, which also keeps row 2y +
        // 1 and its right neighbour inside the source.
        Image half = Image::blank(source.width / 2, source.height / 2, source.format);
        const int ch = source.channels();
        for (int y = 0; y < half.height; ++y) {
            const std::uint8_t* a = source.row(2 * y);
            const std::uint8_t* b = source.row(2 * y + 1);
            std::uint8_t* out = half.row(y);
            for (int x = 0; x < half.width * ch; ++x) {
                const int c = x % ch, px = x / ch;
                const int i = 2 * px * ch + c, j = i + ch;
                // Adding 2 before dividing by 4 rounds to nearest: 10, 10, 11 and 11 sum to 42 and
                // give 11, not 10.
                out[x] = static_cast<std::uint8_t>((a[i] + a[j] + b[i] + b[j] + 2) / 4);
            }
        }
        source = std::move(half);
    }
    Image out = Image::blank(width, height, source.format);
    const int ch = source.channels();
    const double sx = static_cast<double>(source.width) / width,
                 sy = static_cast<double>(source.height) / height;
    std::vector<int> x0(static_cast<std::size_t>(width)), x1(x0.size());
    std::vector<float> fx(x0.size());
    for (int x = 0; x < width; ++x) {
        // Pixel centres are mapped, not corners, so the image does not shift. From 500 to 300
        // columns, x = 0 lands at 0.5 * 1.667 - 0.5 = 0.333: a third of the way from column 0 to
        // column 1. The clamp keeps the outermost samples on the edge pixels.
        const double at = std::clamp((x + 0.5) * sx - 0.5, 0.0, source.width - 1.0);
        x0[x] = static_cast<int>(at);
        // At the last column both neighbours are the same pixel, so nothing beyond the row is
        // read.
        x1[x] = std::min(x0[x] + 1, source.width - 1);
        fx[x] = static_cast<float>(at - x0[x]);
    }
    for (int y = 0; y < height; ++y) {
        const double at = std::clamp((y + 0.5) * sy - 0.5, 0.0, source.height - 1.0);
        const int y0 = static_cast<int>(at), y1 = std::min(y0 + 1, source.height - 1);
        const float fy = static_cast<float>(at - y0);
        const std::uint8_t* a = source.row(y0);
        const std::uint8_t* b = source.row(y1);
        std::uint8_t* o = out.row(y);
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < ch; ++c) {
                const float top = a[x0[x] * ch + c] + fx[x] * (a[x1[x] * ch + c] - a[x0[x] * ch + c]);
                const float bottom = b[x0[x] * ch + c] + fx[x] * (b[x1[x] * ch + c] - b[x0[x] * ch + c]);
                o[x * ch + c] = static_cast<std::uint8_t>(
                    std::lround(std::clamp(top + fy * (bottom - top), 0.0f, 255.0f)));
            }
    }
    return out;
}

void applyLight(Image& image, int light) {
    // Any other light, or an image that is not 24-bit BGR, is left as it is.
    if (light < 0 || light > 3 || image.format != PixelFormat::Bgr24) return;
    for (std::size_t i = 0; i + 2 < image.pixels.size(); i += 3) {
        std::uint8_t* p = image.pixels.data() + i;
        std::uint8_t level = 0;
        switch (light) {
        case 0:
            level = p[2];
            break;
        case 1:
            level = p[1];
            break;
        case 2:
            level = p[0];
            break;
        default:
            // The weights belong to blue, green and red and sum to 1000; the 500 rounds. Pure red
            // gives (76245 + 500) / 1000 = 76 here, but 255 under light 0.
            level = static_cast<std::uint8_t>((114 * p[0] + 587 * p[1] + 299 * p[2] + 500) / 1000);
            break;
        }
        p[0] = p[1] = p[2] = level;
    }
}

std::vector<std::uint8_t> bitmapFile(const Image& image, int dpi, bool withFileHeader) {
    auto file = platform::DibBitmap::from(image, 24).file();
    // Bitmap headers count pixels per metre: 300 dpi is 300 / 0.0254 = 11811.
    const auto perMetre = static_cast<std::uint32_t>(std::lround(dpi / 0.0254));
    // The horizontal and vertical resolution lie 24 and 28 bytes into the info header, which
    // follows the 14-byte file header. They are patched before that header may be cut off, as the
    // offsets count from the start of the file.
    for (int at : {14 + 24, 14 + 28})
        for (int b = 0; b < 4; ++b)
            file[static_cast<std::size_t>(at + b)] = static_cast<std::uint8_t>(perMetre >> (8 * b));
    if (!withFileHeader) file.erase(file.begin(), file.begin() + 14);
    return file;
}

CardImaging::CardImaging(std::string folder) : folder_(std::move(folder)) {}
// Defined here and not in the header, where CardRenderer is only declared: destroying the
// unique_ptr needs the complete type.
CardImaging::~CardImaging() = default;

bool CardImaging::drawsCards() {
#ifdef KV27_DRAWS_CARDS
    return true;
#else
    return false;
#endif
}

// A failure leaves the design empty, so the next call tries the file again. The mask is derived
// from the design and is set together with it.
bool CardImaging::loadDesign(std::string* error) {
    if (design_) return true;
    design_ = cardsynth::loadDesign(platform::joinPath(folder_, "card-design.json"), error);
    if (!design_) return false;
    mask_ = cardsynth::cardOutlineMask(*design_);
    return true;
}

const cardsynth::CardDesign* CardImaging::design(std::string* error) {
    // The pointer goes into this object: it lasts as long as the object does, since a loaded
    // design is not replaced.
    return loadDesign(error) ? &*design_ : nullptr;
}

std::optional<DrawnCard> CardImaging::draw(const Card& card, std::string* error) {
    if (!loadDesign(error)) return std::nullopt;
    const auto* front = design_->side(card.frontSide);
    const auto* back = design_->side(card.backSide);
    if (front == nullptr || back == nullptr) {
        if (error != nullptr)
            *error = "the card design has no side " + card.frontSide + " or " + card.backSide;
        return std::nullopt;
    }
#ifdef KV27_DRAWS_CARDS
    // Built once and kept for later cards; the design is already loaded at this point.
    if (!renderer_) renderer_ = std::make_unique<cardsynth::CardRenderer>(*design_);
    DrawnCard drawn;
    auto f = renderer_->draw(*front, card.front, error);
    if (!f) return std::nullopt;
    auto b = renderer_->draw(*back, card.back, error);
    if (!b) return std::nullopt;
    drawn.front = std::move(*f);
    drawn.back = std::move(*b);
    return drawn;
#else
    if (error != nullptr) *error = "this build draws no cards: the scenario's [feeder] replay names recorded ones";
    return std::nullopt;
#endif
}

// Replaces the image by its crop, or returns false and leaves it untouched. The export must be
// found even when deskew is on and the linked pipeline does the work, so a missing library fails
// both ways. cardTrimCall_ stays null in that case, which scan uses to tell the two failures
// apart.
bool CardImaging::crop(Image& image, int dpi, bool deskew) {
    if (cardTrimCall_ == nullptr) {
        if (!cardTrim_.loaded())
            cardTrim_ = platform::SharedLibrary::open(platform::joinPath(folder_, CARDSCAN_LIBRARY_FILE("CardTrim")));
        cardTrimCall_ = cardTrim_.bind<CardTrimFunction>("CardTrim");
        if (cardTrimCall_ == nullptr) return false;
    }
    // The crop library takes rows padded to 4 bytes, row 0 first.
    const auto stride = static_cast<std::size_t>(platform::dibRowBytes(image.width, 24));
    std::vector<std::uint8_t> rows(stride * static_cast<std::size_t>(image.height), 0);
    for (int y = 0; y < image.height; ++y)
        std::memcpy(rows.data() + stride * static_cast<std::size_t>(y), image.row(y), image.rowBytes());
    // Both calls take the size in and write the crop's size back through these.
    std::int32_t width = image.width, height = image.height;
    std::int32_t result = -1;
    if (deskew) {
        // The exported call takes its deskew from the settings file beside it only, which belongs
        // to the installation: the crop library's own pipeline, linked in, runs with the same
        // file's settings and its deskew on.
        const std::string settingsPath = platform::joinPath(folder_, cardtrim::kSettingsFileName);
        const cardtrim::SettingsSource settings = [&settingsPath](std::int32_t d) {
            cardtrim::TrimSettings s = cardtrim::readTrimSettings(settingsPath, d);
            s.deskew = 1;
            return std::optional<cardtrim::TrimSettings>(s);
        };
        try {
            result = cardtrim::cropCard(rows.data(), &width, &height, 24, dpi, settings);
        } catch (const std::bad_alloc&) {
            result = -1;
        }
    } else {
        result = cardTrimCall_(rows.data(), &width, &height, 24, 0, 0, 0, dpi);
    }
    // Only 1 counts as success. A size beyond the source is refused, because the buffer was
    // allocated for the source's rows.
    if (result != 1 || width <= 0 || height <= 0 || width > image.width || height > image.height)
        return false;
    Image card = Image::blank(width, height, PixelFormat::Bgr24);
    // The crop lies at the start of the same buffer with rows of its own width, so the stride is
    // worked out anew; the old one would shear the image.
    const auto cropStride = static_cast<std::size_t>(platform::dibRowBytes(width, 24));
    for (int y = 0; y < height; ++y)
        std::memcpy(card.row(y), rows.data() + cropStride * static_cast<std::size_t>(y), card.rowBytes());
    image = std::move(card);
    return true;
}

ScanImages CardImaging::scan(const DrawnCard& card, const ScanSettings& settings,
                             const ScanConditions& conditions, std::uint64_t seed, int* code) {
    ScanImages scan;
    scan.settings = settings;
    *code = 0;
    // One generator serves both sides in turn, so an added, removed or reordered draw changes
    // everything drawn after it.
    toolsupport::Random random(seed);
    const auto& design = *design_;
    // One turn for the card, drawn only when the scenario allows one (straight scans stay as they
    // were); the sensor under the card sees the back turned the other way.
    const double degrees = conditions.skew > 0 ? random.uniform(-conditions.skew, conditions.skew) : 0;
    for (int side = 0; side < 2; ++side) {
        SideImage& out = side == 0 ? scan.front : scan.back;
        auto onBed =
            cardsynth::layOnBedAtRandom(side == 0 ? card.front : card.back, mask_, design,
                                        settings.dpi, random, side == 0 ? degrees : -degrees);
        // Pixels to millimetres: 150 pixels at 300 dpi are 12.7 mm. It is recorded before the
        // crop, which loses the position.
        out.leftMm = onBed.card.left * 25.4 / settings.dpi;
        out.topMm = onBed.card.top * 25.4 / settings.dpi;
        // Noise and blur reach 60 to 100 percent of the scenario's maximum, so a noise of 3.0
        // gives 1.8 to 3.0. The braces evaluate left to right, which fixes the order of the draws.
        cardsynth::distort(onBed.image,
                           {conditions.noise * random.uniform(0.6, 1.0),
                            conditions.blur * random.uniform(0.6, 1.0), random.uniform(-6, 6),
                            random.uniform(0.96, 1.04)},
                           random);
        // The light comes after the distortion, so under a single light the noise turns grey with
        // the rest.
        applyLight(onBed.image, settings.light);
        out.image = std::move(onBed.image);
        out.cropped = crop(out.image, settings.dpi, conditions.deskew);
        // A later good side does not reset the code, so one failed side is enough to report it.
        if (!out.cropped) *code = cardTrimCall_ == nullptr ? 3 : 12;
    }
    return scan;
}

Image CardImaging::photo(const DrawnCard& card, const Card& description) {
    const auto* side = design_ ? design_->side(description.frontSide) : nullptr;
    // This plain grey picture is the answer when the side or its photo element is missing.
    Image portrait = Image::blank(102, 126, PixelFormat::Bgr24, 230);
    if (side == nullptr) return portrait;
    for (const auto& e : side->elements) {
        if (e.kind != cardsynth::Element::Kind::Photo) continue;
        // The clamps keep the rectangle on the drawn side and at least one pixel wide and high, so
        // that the row copies below stay inside it.
        const int left = std::clamp(e.x, 0, card.front.width - 1),
                  top = std::clamp(e.y, 0, card.front.height - 1);
        const int width = std::clamp(e.width, 1, card.front.width - left),
                  height = std::clamp(e.height, 1, card.front.height - top);
        Image cut = Image::blank(width, height, PixelFormat::Bgr24);
        for (int y = 0; y < height; ++y)
            std::memcpy(cut.row(y), card.front.row(top + y) + 3 * left, cut.rowBytes());
        // The first photo element decides; its cut is stretched to the chip's size whatever its
        // proportions.
        return resized(cut, 102, 126);
    }
    return portrait;
}

} // namespace kv27
