/*
 * Builds firmware files in memory and checks them, with the same header offsets, little-endian
 * helpers and CRC on both sides. The checker goes through magic, format, length, CRC and version
 * text in that order, so the CRC only runs over a body whose length has been proved.
 */
#include "Firmware.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace kv27 {

namespace {

constexpr char kMagic[8] = {'K', 'V', '2', '7', 'F', 'W', 'R', 'V'};

std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void put32(std::uint8_t* p, std::uint32_t v) {
    for (int b = 0; b < 4; ++b)
        p[b] = static_cast<std::uint8_t>(v >> (8 * b));
}

std::uint32_t crcOf(const std::uint8_t* data, std::size_t size) {
    // This call yields zlib's starting value, so empty data has CRC 0.
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib takes lengths as uInt: feed large bodies in pieces.
    while (size > 0) {
        const auto piece = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
        crc = crc32(crc, data, piece);
        data += piece;
        size -= piece;
    }
    return static_cast<std::uint32_t>(crc);
}

bool printable(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

} // namespace

std::optional<std::string> firmwareVersionOf(const std::vector<std::uint8_t>& file) {
    if (file.size() < kFirmwareHeaderSize || std::memcmp(file.data(), kMagic, sizeof kMagic) != 0)
        return std::nullopt;
    if (le32(file.data() + 8) != 1) return std::nullopt;
    const std::uint32_t length = le32(file.data() + 12);
    // Both tests come before the body is touched. A stated length of 10 needs a file of exactly 58
    // bytes; 57 or 59 is refused.
    if (length > kMaxFirmwareBody || file.size() != kFirmwareHeaderSize + length) return std::nullopt;
    if (crcOf(file.data() + kFirmwareHeaderSize, length) != le32(file.data() + 16)) return std::nullopt;
    const char* text = reinterpret_cast<const char*>(file.data() + 20);
    const std::size_t size = strnlen(text, kFirmwareVersionSize);
    // A size of 28 means no zero byte was found, so the text has no terminator.
    if (size == 0 || size == kFirmwareVersionSize) return std::nullopt;
    std::string version(text, size);
    if (!printable(version)) return std::nullopt;
    return version;
}

std::vector<std::uint8_t> makeFirmware(std::string_view version, const std::vector<std::uint8_t>& body) {
    std::vector<std::uint8_t> file(kFirmwareHeaderSize, 0);
    std::memcpy(file.data(), kMagic, sizeof kMagic);
    put32(file.data() + 8, 1);
    put32(file.data() + 12, static_cast<std::uint32_t>(body.size()));
    put32(file.data() + 16, crcOf(body.data(), body.size()));
    // At most 27 bytes are copied, and the zero-filled header then supplies the terminator.
    std::memcpy(file.data() + 20, version.data(), std::min(version.size(), kFirmwareVersionSize - 1));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

std::vector<std::uint8_t> sampleFirmwareBody(std::string_view version, std::size_t size) {
    std::vector<std::uint8_t> body(size);
    // The xorshift steps below never leave a zero state, so the low bit is set. An empty version
    // has CRC 0 and starts at 1, which the three steps turn into 0x42021: its first byte is 0x21.
    std::uint32_t state = crcOf(reinterpret_cast<const std::uint8_t*>(version.data()), version.size()) | 1u;
    for (auto& b : body) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        b = static_cast<std::uint8_t>(state);
    }
    return body;
}

} // namespace kv27
