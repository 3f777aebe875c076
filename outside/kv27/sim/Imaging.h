#pragma once
// How the virtual scanner makes its images: both sides of the card drawn by the card synthesiser,
// laid on the scanner bed at the device's resolution with a random position (and turn), sensor
// noise and blur, seen under the chosen light, and cropped to the card by the crop library beside
// the SDK.

#include "Card.h"
#include "CardDesign.h"
#include "platform/Image.h"
#include "platform/SharedLibrary.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cardsynth {
class CardRenderer;
}

namespace kv27 {

// The keys of the device's section ("Device<n>") of Configure.ini that the scanner acts on.
struct ScanSettings {
    int dpi = 300;     // "DPI" 0: 150, 1: 200, 2: 300 (other values: 300)
    int light = 4;     // "ScanLight" 0 red, 1 green, 2 blue, 3 white, 4 colour (other values: 4)
    bool merge = true; // "MergeImage" 1: one image, front above back (other values: 1)
};

ScanSettings readScanSettings(const std::string& configurePath, int device);
int dpiOfIndex(int index); // 0, 1, 2 -> 150, 200, 300; nothing else is a resolution

struct SideImage {
    platform::Image image; // 24-bit, top row first
    double leftMm = 0;     // where the card lay on the bed
    double topMm = 0;
    bool cropped = false; // false: the crop failed and the image is the whole bed
};

struct ScanImages {
    ScanSettings settings;
    SideImage front, back;
};

// What the scenario makes of every scan: the largest noise and blur, the largest turn of a card
// on the bed (degrees; 0 lays every card straight), and whether the crop turns cards upright.
struct ScanConditions {
    double noise = 3.0;
    double blur = 0.5;
    double skew = 0;
    bool deskew = false;
};

struct DrawnCard {
    platform::Image front, back; // nominal sides at the design's 300 dpi
};

// The image scaled to width x height (bilinear; area-weighted when shrinking by more than 2).
platform::Image resized(const platform::Image& image, int width, int height);

// A colour image as seen under a single light (0 red, 1 green, 2 blue, 3 white): the grey level
// repeated in all three bytes. Light 4 (colour) leaves it unchanged.
void applyLight(platform::Image& image, int light);

// A complete 24-bit bitmap file (or, withFileHeader false, the file without its 14-byte header)
// whose header states the resolution.
std::vector<std::uint8_t> bitmapFile(const platform::Image& image, int dpi, bool withFileHeader);

class CardImaging {
  public:
    // folder: the SDK's own folder, with "card-design.json" and the crop library.
    explicit CardImaging(std::string folder);
    ~CardImaging();

    // Whether this build draws cards (the Windows one has no fonts or QR encoder: it replays).
    static bool drawsCards();

    // Nothing (with *error) when the design or one of its fonts cannot be loaded, or when this
    // build draws no cards.
    std::optional<DrawnCard> draw(const Card& card, std::string* error);

    // Both sides scanned; *code is 0, or 12 when a side could not be cropped (then that side is
    // the whole bed), or 3 when the crop library is missing. The design must have loaded.
    ScanImages scan(const DrawnCard& card, const ScanSettings& settings, const ScanConditions& conditions,
                    std::uint64_t seed, int* code);

    // The loaded card design, or nothing (with *error).
    const cardsynth::CardDesign* design(std::string* error);

    // The holder's photo as the chip stores it, 102 x 126, cut from the drawn front side.
    platform::Image photo(const DrawnCard& card, const Card& description);

  private:
    bool loadDesign(std::string* error);
    bool crop(platform::Image& image, int dpi, bool deskew);

    std::string folder_;
    std::optional<cardsynth::CardDesign> design_;
    std::vector<std::uint8_t> mask_;
#ifdef KV27_DRAWS_CARDS
    std::unique_ptr<cardsynth::CardRenderer> renderer_;
#endif
    platform::SharedLibrary cardTrim_;
    using CardTrimFunction = std::int32_t (*)(std::uint8_t*, std::int32_t*, std::int32_t*, std::int32_t,
                                              std::int32_t, std::int32_t, std::int32_t, std::int32_t);
    CardTrimFunction cardTrimCall_ = nullptr;
};

} // namespace kv27
