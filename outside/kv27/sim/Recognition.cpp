/*
 * Reads cards back from images: bitmap bytes become a side with a known resolution, a merged image
 * is split in two, and sides are brought to 300 dpi. Permits then go to the permit reader library,
 * while identity numbers are segmented here and classified glyph by glyph. Both libraries load and
 * initialise on first use. The two readers answer 0 for success, 3 for a library that is not ready
 * and 25 for an unreadable card, and a result is handed on only after its check digits hold.
 */
#include "Recognition.h"

#include "GlyphSort.h"
#include "Imaging.h"
#include "KV27DLL.h"
#include "MachineReadable.h"
#include "PermitScan.h"
#include "platform/Dib.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace kv27 {

using platform::Image;

namespace {

using PermitScanFunction = decltype(&PermitScan);
using ReleaseResultFunction = decltype(&ReleaseOCRResult);
using InitPermitScanFunction = decltype(&InitPermitScan);
using InitDictionaryFunction = decltype(&InitDictionary);
using ClassifyFunction = decltype(&SingleClassify_eng);

constexpr double kCardWidthMm = 85.6;
constexpr int kResolutions[] = {100, 150, 200, 300};

std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// A tie stays with the earlier choice, and the search starts from 300: 250 gives 300, while 125
// gives 100.
int nearestResolution(double dpi) {
    int best = 300;
    for (int r : kResolutions)
        if (std::abs(dpi - r) < std::abs(dpi - best)) best = r;
    return best;
}

// The text of a read field: text fields end at their terminator, QR fields hold textLength bytes.
std::string fieldText(const PermitField& field) {
    const auto length =
        static_cast<std::size_t>(std::clamp(field.textLength, 0, static_cast<int>(sizeof field.text)));
    const std::size_t terminated = strnlen(field.text, sizeof field.text);
    // A length of zero or less means the terminator decides; a positive one is clamped to the
    // field's size, so zero bytes inside the text survive.
    return std::string(field.text, field.textLength > 0 ? length : terminated);
}

// Picks the grey level that splits the histogram into the two groups whose means lie furthest
// apart, weighted by their sizes. Levels up to and including the result form the dark group, which
// is how the caller tests for ink.
int otsuThreshold(const std::array<int, 256>& histogram) {
    long long total = 0, sum = 0;
    for (int v = 0; v < 256; ++v) {
        total += histogram[v];
        sum += static_cast<long long>(v) * histogram[v];
    }
    long long below = 0, belowSum = 0;
    double best = -1;
    // Stays when no split leaves pixels on both sides, as in an image of a single grey.
    int threshold = 128;
    for (int t = 0; t < 256; ++t) {
        below += histogram[t];
        belowSum += static_cast<long long>(t) * histogram[t];
        const long long above = total - below;
        // A split with an empty side has no mean there and would divide by zero.
        if (below == 0 || above == 0) continue;
        const double m0 = static_cast<double>(belowSum) / static_cast<double>(below);
        const double m1 = static_cast<double>(sum - belowSum) / static_cast<double>(above);
        const double between =
            static_cast<double>(below) * static_cast<double>(above) * (m0 - m1) * (m0 - m1);
        // Equal splits keep the first level. With 10 pixels at 20 and 90 at 200, the levels 20 to
        // 199 score alike and 20 is returned.
        if (between > best) {
            best = between;
            threshold = t;
        }
    }
    return threshold;
}

struct Run {
    int first = 0, last = -1; // inclusive
    int width() const { return last - first + 1; }
};

// Runs of indexes whose count reaches `minimum`, joined across gaps of up to `gap` indexes.
std::vector<Run> runsOf(const std::vector<int>& counts, int minimum, int gap) {
    std::vector<Run> runs;
    for (int i = 0; i < static_cast<int>(counts.size()); ++i) {
        if (counts[i] < minimum) continue;
        if (!runs.empty() && i - runs.back().last - 1 <= gap)
            runs.back().last = i;
        else
            runs.push_back({i, i});
    }
    return runs;
}

} // namespace

std::optional<SideBitmap> readSideBitmap(const std::uint8_t* data, int length) {
    if (data == nullptr || length <= 0 || length > KV27_IMAGE_BUFFER_BYTES) return std::nullopt;
    const auto size = static_cast<std::size_t>(length);
    std::vector<std::uint8_t> file;
    const std::uint8_t* info = nullptr;
    // 54 bytes are the file header's 14 and the info header's 40, so the header reads further down
    // stay inside the data.
    if (size >= 54 && data[0] == 'B' && data[1] == 'M') {
        info = data + 14;
    } else if (size >= 40 && le32(data) == 40) {
        // A bitmap without its file header: the pixels follow the info header and the palette.
        const std::uint32_t bits = data[14] | (data[15] << 8), colours = le32(data + 32);
        // Four bytes a colour, up to 8 bits a pixel; a colour count of 0 means the full palette.
        // An 8-bit image then has 1024 bytes of palette and its pixels start at 14 + 40 + 1024 =
        // 1078, a 24-bit one at 54.
        const std::uint32_t palette =
            bits <= 8 ? (colours != 0 && colours <= 256 ? colours : 1u << bits) * 4 : 0;
        file.assign(14, 0);
        file[0] = 'B';
        file[1] = 'M';
        const std::uint32_t total = static_cast<std::uint32_t>(size) + 14, offset = 14 + 40 + palette;
        for (int b = 0; b < 4; ++b) {
            file[static_cast<std::size_t>(2 + b)] = static_cast<std::uint8_t>(total >> (8 * b));
            file[static_cast<std::size_t>(10 + b)] = static_cast<std::uint8_t>(offset >> (8 * b));
        }
        file.insert(file.end(), data, data + size);
        // From here on the rebuilt copy is read, so both pointers move to it; the vector must
        // outlive the decoding.
        data = file.data();
        info = data + 14;
    } else {
        return std::nullopt;
    }
    auto image = platform::decodeImageFile(data, file.empty() ? size : file.size());
    if (!image) return std::nullopt;
    SideBitmap side;
    side.image = platform::toBgr(*image);
    // Pixels per metre to dots per inch: 11811 gives 299.9994.
    const double headerDpi = le32(info + 24) * 0.0254;
    const int named = nearestResolution(headerDpi);
    // The header is believed within 3 percent of a known resolution. 3780 per metre is 96.01 dpi,
    // 3.99 away from 100 where 3 is allowed, so the width decides instead, taken as the card's
    // 85.6 mm: 1011 pixels give 299.99 and thus 300. A header of 0 goes the same way.
    side.dpi = std::abs(headerDpi - named) <= 0.03 * named
                   ? named
                   : nearestResolution(side.image.width * 25.4 / kCardWidthMm);
    return side;
}

std::optional<std::pair<SideBitmap, SideBitmap>> splitMerged(const SideBitmap& merged) {
    const Image& image = merged.image;
    if (image.height < 2) return std::nullopt;
    // An odd height gives the extra row to the back: 1275 splits into 637 and 638.
    const int top = image.height / 2;
    SideBitmap front{Image::blank(image.width, top, image.format), merged.dpi};
    SideBitmap back{Image::blank(image.width, image.height - top, image.format), merged.dpi};
    // Each half is copied in one piece, which relies on the rows following one another in memory,
    // the top row first.
    std::memcpy(front.image.pixels.data(), image.pixels.data(), front.image.pixels.size());
    std::memcpy(back.image.pixels.data(), image.row(top), back.image.pixels.size());
    return std::make_pair(std::move(front), std::move(back));
}

Image at300Dpi(const SideBitmap& side) {
    if (side.dpi == 300) return side.image;
    const double scale = 300.0 / side.dpi;
    // 506 x 319 at 150 dpi becomes 1012 x 638; the lower bound of 1 keeps a tiny image from
    // vanishing.
    return resized(side.image, std::max(1, static_cast<int>(std::lround(side.image.width * scale))),
                   std::max(1, static_cast<int>(std::lround(side.image.height * scale))));
}

// The first 17 places must be digits. Each is weighted by a power of two modulo 11, from 7 at the
// first place down to 2 at the last, and the remainder of the sum picks the final character.
bool validIdentityNumber(std::string_view number) {
    if (number.size() != 18) return false;
    static constexpr char kCheck[] = "10X98765432";
    int sum = 0;
    for (int i = 0; i < 17; ++i) {
        if (number[i] < '0' || number[i] > '9') return false;
        sum += (number[i] - '0') * ((1 << (17 - i)) % 11);
    }
    // A sum of 167 leaves 2 and calls for X. Only the capital matches.
    return number[17] == kCheck[sum % 11];
}

// The permit reader is not released here: this runs among the static destructors at exit, when
// the reader's own state may already be gone. It releases what it loaded itself when it is
// unloaded.
Recognition::~Recognition() = default;

// The ready flag is set only when initialisation succeeds, so a failed attempt is repeated at the
// next call, without opening a library that is already loaded.
bool Recognition::loadPermitReader() {
    if (permitReaderReady_) return true;
    if (!permitScan_.loaded())
        permitScan_ = platform::SharedLibrary::open(platform::joinPath(folder_, CARDSCAN_LIBRARY_FILE("PermitScan")));
    auto init = permitScan_.bind<InitPermitScanFunction>("InitPermitScan");
    // Kept untyped here; readPermit casts them back to the types declared by the library's header.
    permitScanCall_ = permitScan_.symbol("PermitScan");
    releaseResultCall_ = permitScan_.symbol("ReleaseOCRResult");
    if (init == nullptr || permitScanCall_ == nullptr || releaseResultCall_ == nullptr) return false;
    permitReaderReady_ = init(folder_.c_str()) == PERMITSCAN_INIT_OK;
    return permitReaderReady_;
}

bool Recognition::loadClassifier() {
    if (classifierReady_) return true;
    if (!glyphSort_.loaded())
        glyphSort_ = platform::SharedLibrary::open(platform::joinPath(folder_, CARDSCAN_LIBRARY_FILE("GlyphSort")));
    auto init = glyphSort_.bind<InitDictionaryFunction>("InitDictionary");
    classifyCall_ = glyphSort_.symbol("SingleClassify_eng");
    if (init == nullptr || classifyCall_ == nullptr) return false;
    // This library reports success as 0.
    classifierReady_ = init(folder_.c_str()) == 0;
    return classifierReady_;
}

// Fills the reading only when the answer is 0; otherwise the caller's value stays as it was.
int Recognition::readPermit(const Image& front, const Image& back, PermitReading& reading) {
    if (!loadPermitReader()) return 3;
    // The two bitmaps must stay alive through the call, as the structures below only point into
    // them.
    platform::DibBitmap first = platform::DibBitmap::from(front, 24),
                        second = platform::DibBitmap::from(back, 24);
    DibImage d1{first.fileHeader.data(), first.infoHeader.data(), nullptr, first.bits.data()};
    DibImage d2{second.fileHeader.data(), second.infoHeader.data(), nullptr, second.bits.data()};
    std::int32_t anchorIndex = -1, anchorSide = 0;
    PermitResult result{};
    const int code =
        reinterpret_cast<PermitScanFunction>(permitScanCall_)(&d1, &d2, &anchorIndex, &anchorSide, &result);
    int answer = 25;
    if (code == PERMITSCAN_OK && result.fields != nullptr) {
        // A field beyond the count reads as empty. The text is copied out, so the reading holds
        // nothing of the library's result.
        auto text = [&](int i) {
            return i < result.fieldCount ? fieldText(result.fields[i]) : std::string();
        };
        // The machine-readable lines must hold their check digits and carry the document
        // number read from the front: a misread is refused rather than handed on.
        if (anchorIndex == 0 && result.fieldCount >= 3) {
            if (auto lines = settledTaiwanLines(text(2), text(0))) {
                reading = {4, text(0), text(1), *lines, {}, {}};
                answer = 0;
            }
        } else if (anchorIndex == 2 && result.fieldCount >= 4) {
            if (auto line = settledHongKongLine(text(1), text(0))) {
                reading = {5, text(0), {}, *line, text(2), text(3)};
                answer = 0;
            }
        }
    }
    // Called after a failed scan or a refused reading too, and only once the texts have been
    // copied out.
    reinterpret_cast<ReleaseResultFunction>(releaseResultCall_)(&result);
    return answer;
}

// Finds the number's line by its ink, cuts it into glyphs at blank columns and classifies each
// one. The number is written only after the whole text passes the check digit, so a lost, split or
// merged glyph ends in 25.
int Recognition::readIdentityNumber(const Image& front, const cardsynth::Element& element,
                                    std::string& number) {
    if (!loadClassifier()) return 3;
    const Image grey = platform::toGrey(front);
    // The number's line, with room for a crop a few pixels off.
    const int left = std::clamp(element.x - element.size, 0, grey.width),
              right = std::max(left, grey.width - 8);
    // The element's y is treated as lying near the foot of the text: with size 40 and y 500 the
    // strip runs from row 452 to row 520. To the right it reaches almost to the image's edge.
    const int top = std::clamp(element.y - element.size * 6 / 5, 0, grey.height);
    const int bottom = std::clamp(element.y + element.size / 2, top, grey.height);
    // Too little is left when the element lies outside a badly cropped image.
    if (right - left < element.size || bottom - top < element.size / 2) return 25;
    std::array<int, 256> histogram{};
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            ++histogram[grey.row(y)[x]];
    // Computed over this strip alone, so the rest of the card does not shift it.
    const int threshold = otsuThreshold(histogram);
    const int w = right - left, h = bottom - top;
    std::vector<std::uint8_t> ink(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    std::vector<int> rowInk(static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (grey.row(top + y)[left + x] <= threshold) {
                ink[static_cast<std::size_t>(y * w + x)] = 1;
                ++rowInk[static_cast<std::size_t>(y)];
            }
    // The text line is the tallest band of rows with ink.
    auto bands = runsOf(rowInk, 3, 1);
    if (bands.empty()) return 25;
    const Run band = *std::max_element(bands.begin(), bands.end(),
                                       [](const Run& a, const Run& b) { return a.width() < b.width(); });
    std::vector<int> columnInk(static_cast<std::size_t>(w));
    for (int y = band.first; y <= band.last; ++y)
        for (int x = 0; x < w; ++x)
            columnInk[static_cast<std::size_t>(x)] += ink[static_cast<std::size_t>(y * w + x)];
    std::string text;
    // No gap is bridged here: a single blank column separates two glyphs.
    for (const Run& column : runsOf(columnInk, 1, 0)) {
        // The glyph's own rows within the band; specks of noise are no characters.
        int first = band.last + 1, last = band.first - 1, count = 0;
        for (int y = band.first; y <= band.last; ++y)
            for (int x = column.first; x <= column.last; ++x)
                if (ink[static_cast<std::size_t>(y * w + x)]) {
                    first = std::min(first, y);
                    last = std::max(last, y);
                    ++count;
                }
        // In a band 30 rows high, a mark of 14 rows is skipped and one of 15 is kept, provided it
        // has at least 6 ink pixels.
        if (count < 6 || last - first + 1 < band.width() / 2) continue;
        const int gw = column.width(), gh = last - first + 1;
        // The glyph is repacked without padding, one byte a pixel with 1 for ink, because in the
        // strip its rows lie a full strip width apart.
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(gw) * static_cast<std::size_t>(gh));
        for (int y = 0; y < gh; ++y)
            std::memcpy(pixels.data() + static_cast<std::size_t>(y * gw),
                        ink.data() + static_cast<std::size_t>((first + y) * w + column.first),
                        static_cast<std::size_t>(gw));
        GlyphImage glyph{gw, gh, pixels.data()};
        GlyphCandidate best{};
        // One candidate is asked for. If a glyph gets none, the whole number is refused, since
        // skipping it would shift the places after it.
        if (reinterpret_cast<ClassifyFunction>(classifyCall_)(&glyph, &best, 1, 0) != 1) return 25;
        char c = static_cast<char>(best.label[1]);
        // The check table knows only the capital X, and an identity number holds no letter O, so
        // that shape can only be a zero.
        if (c == 'x') c = 'X';
        if (c == 'o' || c == 'O') c = '0';
        text += c;
    }
    if (!validIdentityNumber(text)) return 25;
    number = text;
    return 0;
}

} // namespace kv27
