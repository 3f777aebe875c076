#pragma once
// Where one character ends in GBK and in UTF-8 text, for the conversions that step over a
// character they cannot convert (Gbk.cpp, win/Gbk.cpp).

#include <cstddef>
#include <string_view>

namespace platform::gbk_units {

// A GBK character is one byte below 0x81, else a lead byte and a trail byte in 0x40..0xFE.
inline std::size_t gbkLength(std::string_view text) {
    auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x81 || lead == 0xFF || text.size() < 2) return 1;
    auto trail = static_cast<unsigned char>(text[1]);
    return (trail >= 0x40 && trail <= 0xFE) ? 2 : 1;
}

// The length of a well-formed UTF-8 character by its lead byte; 1 for a stray byte.
inline std::size_t utf8Length(std::string_view text) {
    auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = lead < 0xC2 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 1;
    if (length > text.size()) return 1;
    for (std::size_t i = 1; i < length; ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 1;
    }
    return length;
}

} // namespace platform::gbk_units
