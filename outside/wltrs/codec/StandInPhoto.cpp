/*
 * Packs a picture of palette indices into a small checksummed file and unpacks such a file into a
 * 24-bit image. Both directions treat the 102 x 126 = 12852 pixels as one sequence, so a run may
 * continue from one row into the next. The decoder checks length, magic and checksum before it
 * reads the palette and the runs.
 */
#include "StandInPhoto.h"

#include <algorithm>

namespace wltrs {

namespace {

constexpr std::uint8_t kMagic[4] = {'W', 'L', 'T', '1'};
constexpr std::size_t kPixelCount = static_cast<std::size_t>(kPhotoWidth) * kPhotoHeight;
constexpr std::size_t kShortRunMax = 15; // low nibble 0..14: runs of 1..15
constexpr std::size_t kLongRunMax = 16 + 255;

std::uint16_t checksum(std::span<const std::uint8_t> bytes) {
    unsigned sum = 0;
    for (std::uint8_t b : bytes)
        sum += b;
    return static_cast<std::uint16_t>(sum & 0xFFFF);
}

// The index must fit in four bits, which the caller's palette check ensures. A run of 300 pixels
// of colour 1 is split into 271 and 29, giving the bytes 1F FF 1F 0D.
void appendRun(std::vector<std::uint8_t>& out, std::uint8_t index, std::size_t length) {
    while (length > 0) {
        std::size_t run = length < kLongRunMax ? length : kLongRunMax;
        if (run <= kShortRunMax) {
            out.push_back(static_cast<std::uint8_t>(index << 4 | (run - 1)));
        } else {
            out.push_back(static_cast<std::uint8_t>(index << 4 | 0x0F));
            out.push_back(static_cast<std::uint8_t>(run - 16));
        }
        length -= run;
    }
}

} // namespace

std::optional<std::vector<std::uint8_t>> encodePhoto(const IndexedPhoto& photo) {
    if (photo.palette.empty() || photo.palette.size() > kMaxPaletteSize) return std::nullopt;
    if (photo.indices.size() != kPixelCount) return std::nullopt;
    std::vector<std::uint8_t> out(kMagic, kMagic + 4);
    out.push_back(static_cast<std::uint8_t>(photo.palette.size()));
    for (const Colour& c : photo.palette)
        out.insert(out.end(), c.begin(), c.end());
    std::size_t start = 0;
    while (start < kPixelCount) {
        std::uint8_t index = photo.indices[start];
        // Checking the first pixel of a run is enough, since the others are equal to it.
        if (index >= photo.palette.size()) return std::nullopt;
        std::size_t end = start + 1;
        while (end < kPixelCount && photo.indices[end] == index)
            ++end;
        appendRun(out, index, end - start);
        start = end;
    }
    // Summed before its own two bytes are appended, because the decoder leaves them out too.
    std::uint16_t sum = checksum(out);
    out.push_back(static_cast<std::uint8_t>(sum & 0xFF));
    out.push_back(static_cast<std::uint8_t>(sum >> 8));
    if (out.size() > kMaxPhotoFileSize) return std::nullopt;
    return out;
}

std::optional<platform::Image> decodePhoto(std::span<const std::uint8_t> file) {
    // Magic, palette size, one colour and checksum make 10 bytes; with fewer, the fixed offsets
    // below could lie outside the file.
    if (file.size() < 4 + 1 + 3 + 2 || file.size() > kMaxPhotoFileSize) return std::nullopt;
    if (!std::equal(kMagic, kMagic + 4, file.begin())) return std::nullopt;
    std::size_t bodyEnd = file.size() - 2;
    std::uint16_t stored = static_cast<std::uint16_t>(file[bodyEnd] | file[bodyEnd + 1] << 8);
    if (stored != checksum(file.first(bodyEnd))) return std::nullopt;

    std::size_t paletteSize = file[4];
    if (paletteSize == 0 || paletteSize > kMaxPaletteSize) return std::nullopt;
    std::size_t pos = 5 + 3 * paletteSize;
    // Must come before subspan, which does not check its range: 16 colours would put the runs at
    // offset 53, even in a 10-byte file.
    if (pos > bodyEnd) return std::nullopt;
    std::span<const std::uint8_t> palette = file.subspan(5, 3 * paletteSize);

    platform::Image image = platform::Image::blank(kPhotoWidth, kPhotoHeight, platform::PixelFormat::Bgr24);
    std::size_t pixel = 0;
    while (pos < bodyEnd) {
        std::uint8_t code = file[pos++];
        std::size_t index = code >> 4;
        std::size_t run = (code & 0x0F) + 1u;
        if ((code & 0x0F) == 0x0F) {
            // The length byte must lie before the checksum, not in it.
            if (pos >= bodyEnd) return std::nullopt;
            run = 16u + file[pos++];
        }
        // pixel never exceeds kPixelCount, so the subtraction cannot wrap, and the copy below
        // stays inside the picture.
        if (index >= paletteSize || run > kPixelCount - pixel) return std::nullopt;
        for (std::size_t i = 0; i < run; ++i, ++pixel) {
            // Relies on image rows of exactly 306 bytes, without padding.
            std::copy_n(palette.begin() + static_cast<std::ptrdiff_t>(3 * index), 3,
                        image.pixels.begin() + 3 * static_cast<std::ptrdiff_t>(pixel));
        }
    }
    // Too few pixels also means a corrupt file.
    if (pixel != kPixelCount) return std::nullopt;
    return image;
}

} // namespace wltrs
