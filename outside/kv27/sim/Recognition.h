#pragma once
// Recognition from the images a host hands back: travel permits through the permit reader beside
// the SDK, and the identity number of a resident identity card through the character classifier.

#include "CardDesign.h"
#include "platform/Image.h"
#include "platform/SharedLibrary.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kv27 {

// One card side handed in by the caller, with the resolution it was scanned at.
struct SideBitmap {
    platform::Image image;
    int dpi = 300;
};

// A bitmap of `length` bytes: a complete BMP file, or one without its 14-byte file header (as
// SetHeadFileFormat(0) gives them). Nothing for a length of 0 or less or beyond the image buffer
// size, or data that do not decode. The resolution comes from the header when it names one of
// the scanner's (100, 150, 200, 300 dpi), else from the width of a card (85.6 mm).
std::optional<SideBitmap> readSideBitmap(const std::uint8_t* data, int length);

// The two halves of a merged image (front above back); nothing when the image has fewer than two
// rows, one for each side.
std::optional<std::pair<SideBitmap, SideBitmap>> splitMerged(const SideBitmap& merged);

// The side scaled to 300 dpi, as both readers expect, in colour.
platform::Image at300Dpi(const SideBitmap& side);

struct PermitReading {
    int docType = 0;                // 4 Taiwan permit, 5 Hong Kong and Macau permit
    std::string docNumber;          // UTF-8
    std::string idNumber;           // Taiwan permit
    std::string machineLines;       // the machine-readable lines run together
    std::string barcode1, barcode2; // Hong Kong and Macau permit: the QR texts
};

// Whether an 18-character resident identity number carries its valid check character.
bool validIdentityNumber(std::string_view number);

class Recognition {
  public:
    // folder: the SDK's own folder, with libPermitScan.so, libGlyphSort.so, libQrPeek.so and
    // SegRecog.dat.
    explicit Recognition(std::string folder) : folder_(std::move(folder)) {}
    ~Recognition();
    Recognition(const Recognition&) = delete;
    Recognition& operator=(const Recognition&) = delete;

    // 0 with the reading; 25 when the permit reader finds no permit or no readable fields; 3
    // when the reader or its files are missing.
    int readPermit(const platform::Image& front, const platform::Image& back, PermitReading& reading);

    // The identity number printed where `element` (the design's identity-number text) puts it on
    // a 300 dpi front side. 0 with the number; 25 when no valid number is read; 3 when the
    // classifier or its dictionary is missing.
    int readIdentityNumber(const platform::Image& front, const cardsynth::Element& element,
                           std::string& number);

  private:
    bool loadPermitReader();
    bool loadClassifier();

    std::string folder_;
    platform::SharedLibrary permitScan_, glyphSort_;
    bool permitReaderReady_ = false;
    bool classifierReady_ = false;
    void* permitScanCall_ = nullptr;
    void* releaseResultCall_ = nullptr;
    void* classifyCall_ = nullptr;
};

} // namespace kv27
