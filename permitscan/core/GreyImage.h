#pragma once
// The images the permit reader works on: a caller's bitmap descriptor read and checked, its 8-bit
// grey copy in one block with its own headers and palette, and rectangular regions cut from it.

#include "PermitScan.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace permitscan {

// What the descriptor's headers say, once checked.
struct DibInfo {
    std::int32_t width = 0;
    std::int32_t height = 0;
    int bitCount = 0;
    std::size_t rowBytes = 0;
};

// Checks a descriptor: file and info headers and pixels present, type "BM", info header size 40,
// 1, 8 or 24 bits (with a palette for 1 and 8), a positive width and height (bottom-up rows), and
// rows whose total size fits in memory.
std::optional<DibInfo> readDibInfo(const DibImage& image);

// The bit count the info header states, or -1 without an info header.
int statedBitCount(const DibImage& image);

// An 8-bit grey image used as it is (its palette is not looked at): only what reading its rows
// needs is checked: info header and pixels present, 8 bits, a positive size that fits in memory.
std::optional<DibInfo> readGreyInfo(const DibImage& image);

// Grey conversion tables: T[v] = floor(v x weight x 1024 + 0.5) for red 0.299, green 0.587 and
// blue 0.114; grey = (TR[r] + TG[g] + TB[b]) >> 10.
struct GreyTables {
    std::array<std::uint32_t, 256> red, green, blue;
};
const GreyTables& greyTables();

inline std::uint8_t greyOf(std::uint8_t blue, std::uint8_t green, std::uint8_t red) {
    const GreyTables& t = greyTables();
    return static_cast<std::uint8_t>((t.red[red] + t.green[green] + t.blue[blue]) >> 10);
}

enum class GreyCopyStatus { Ok = 0, InvalidDescriptor = 1, NoMemory = 2 };

// An 8-bit grey image in one heap block: file header, info header, 256-entry grey palette and
// the pixel rows, with a descriptor pointing into it.
class GreyCopy {
public:
    const DibImage& descriptor() const { return descriptor_; }
    const DibInfo& info() const { return info_; }
    bool empty() const { return block_ == nullptr; }

    // Builds the copy of `source` (1, 8 or 24 bits): 8-bit pixels copied as they are with the
    // palette entries the header declares (all 256 when it declares 0; the rest stay zero),
    // 1-bit pixels 255 where the bit is set and 0 where clear, 24-bit pixels through greyOf.
    static GreyCopyStatus make(const DibImage& source, GreyCopy& out);

private:
    struct Free {
        void operator()(std::uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<std::uint8_t, Free> block_;
    DibImage descriptor_{};
    DibInfo info_{};
};

// An 8-bit image as the reader reads it: bottom-up rows of `stride` bytes.
struct GreyView {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::size_t stride = 0;
    const std::uint8_t* bits = nullptr;
};

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

// A rectangle is valid when x >= 0, y >= 0, width > 0, height > 0, x + width < image width and
// y + height < image height (strictly). A valid rectangle is copied top row first, `width` bytes
// a row, into `out` (which must hold width x height bytes); an invalid one copies nothing.
bool extractRegion(const GreyView& image, const Rect& rect, std::uint8_t* out);

} // namespace permitscan
