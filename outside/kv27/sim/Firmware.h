#pragma once
// The simulator's firmware file (".rv"): a 48-byte header and a body.
//
//   offset  size  content
//        0     8  "KV27FWRV"
//        8     4  format version, 1 (little-endian, as every number here)
//       12     4  body length in bytes
//       16     4  CRC-32 (the zlib/PNG polynomial) of the body
//       20    28  version text, printable ASCII, zero-padded, at least one zero byte
//       48     n  body
//
// A file is sound when all of this holds and the file ends right after the body.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv27 {

inline constexpr std::size_t kFirmwareHeaderSize = 48;
inline constexpr std::size_t kFirmwareVersionSize = 28;
inline constexpr std::size_t kMaxFirmwareBody = 64 * 1024 * 1024;

// The version text of a sound file, or nothing.
std::optional<std::string> firmwareVersionOf(const std::vector<std::uint8_t>& file);

// A sound file with this version (at most 27 printable characters) and body.
std::vector<std::uint8_t> makeFirmware(std::string_view version, const std::vector<std::uint8_t>& body);

// A body of `size` bytes that follows the version, so that two versions differ.
std::vector<std::uint8_t> sampleFirmwareBody(std::string_view version, std::size_t size);

} // namespace kv27
