#pragma once
// Answers of the identity-verification code commands. They are deterministic test values made
// with a keyed hash (SipHash-2-4) of the request and the input, written as hexadecimal text: the
// same request gives the same answer, a different one a different answer. They protect nothing.

#include <cstdint>
#include <string>
#include <string_view>

namespace kv27 {

// SipHash-2-4 of `data` under the 128-bit key derived from `key` text.
std::uint64_t keyedHash(std::string_view key, std::string_view data);

// `bytes` bytes of keyed hash of `data` as upper-case hexadecimal (2 x bytes characters).
std::string hashHex(std::string_view key, std::string_view data, std::size_t bytes);

} // namespace kv27
