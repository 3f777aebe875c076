#pragma once
// Text conversions for the Chinese code page (GBK) that every library boundary speaks.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// UCS-2 little-endian code units (byteCount / 2 of them; an odd last byte is ignored) to GBK.
// A unit with no GBK form, a lone surrogate among them, becomes '?'. Zero units are converted
// like any other (to a zero byte), so the caller decides where the text ends.
std::string ucs2leToGbk(const std::uint8_t* bytes, std::size_t byteCount);

// GBK to UTF-8; a byte sequence that is not valid GBK becomes '?'.
std::string gbkToUtf8(std::string_view gbk);

// The GBK text of a fixed-size field (a record's, an SDK buffer's), up to its first zero byte and
// no further than its size, as UTF-8.
std::string gbkFieldToUtf8(const char* field, std::size_t size);

// The length of the longest start of `gbk` that fits maxBytes without splitting a two-byte
// character (a byte of 0x81 or more leads one), for text cut to a fixed-size field.
std::size_t gbkPrefixLength(std::string_view gbk, std::size_t maxBytes);
// UTF-8 to GBK; a character with no GBK form, or invalid UTF-8, becomes '?'.
std::string utf8ToGbk(std::string_view utf8);
// The GBK form of a UTF-8 path (or any text that must cross a GBK boundary unchanged), or nothing
// when a character of it has none: a folder named "Søren" cannot be handed to a library as GBK.
std::optional<std::string> gbkPath(std::string_view utf8);

} // namespace platform
