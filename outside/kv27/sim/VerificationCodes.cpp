/*
 * Turns a key text and data into repeatable hexadecimal codes. hashHex calls keyedHash once for
 * every 8 bytes of output, and keyedHash runs sipHash three times: twice to derive the key words,
 * once over the data. No state is kept between calls.
 */
#include "VerificationCodes.h"

#include <cstring>

namespace kv27 {

namespace {

std::uint64_t rotl(std::uint64_t x, int b) {
    // b must stay within 1 to 63, as a shift by 64 is undefined.
    return (x << b) | (x >> (64 - b));
}

struct SipState {
    std::uint64_t v0, v1, v2, v3;
    void round() {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    }
};

// Reads the lowest byte first on any host, so codes don't depend on its byte order.
std::uint64_t load64(const unsigned char* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// SipHash-2-4 (Aumasson and Bernstein, 2012) with key words k0, k1.
std::uint64_t sipHash(std::uint64_t k0, std::uint64_t k1, std::string_view data) {
    SipState s{k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull, k0 ^ 0x6c7967656e657261ull,
               k1 ^ 0x7465646279746573ull};
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    const std::size_t whole = data.size() / 8 * 8;
    for (std::size_t i = 0; i < whole; i += 8) {
        const std::uint64_t m = load64(p + i);
        s.v3 ^= m;
        s.round();
        s.round();
        s.v0 ^= m;
    }
    // The top byte holds the length modulo 256 and the up to 7 leftover bytes fill the rest from
    // below. With 20 bytes of data, whole is 16 and the last 4 bytes take bits 0 to 31.
    std::uint64_t last = static_cast<std::uint64_t>(data.size()) << 56;
    for (std::size_t i = whole; i < data.size(); ++i)
        last |= static_cast<std::uint64_t>(p[i]) << (8 * (i - whole));
    s.v3 ^= last;
    s.round();
    s.round();
    s.v0 ^= last;
    s.v2 ^= 0xff;
    for (int i = 0; i < 4; ++i)
        s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

} // namespace

std::uint64_t keyedHash(std::string_view key, std::string_view data) {
    // The key text is folded into two key words, so any text can serve as a key.
    const std::uint64_t k0 = sipHash(0x0706050403020100ull, 0x0f0e0d0c0b0a0908ull, key);
    const std::uint64_t k1 = sipHash(k0, ~k0, key);
    return sipHash(k0, k1, data);
}

std::string hashHex(std::string_view key, std::string_view data, std::size_t bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    std::string block(data);
    for (std::uint64_t counter = 0; out.size() < 2 * bytes; ++counter) {
        // The counter bytes accumulate, so each round hashes a different block: data 00, then data
        // 00 01. For 20 bytes, three rounds run and the last uses only 4 of its 8 bytes.
        block.push_back(static_cast<char>(counter));
        const std::uint64_t h = keyedHash(key, block);
        for (int b = 0; b < 8 && out.size() < 2 * bytes; ++b) {
            const auto byte = static_cast<unsigned>((h >> (8 * b)) & 0xFF);
            out += kDigits[byte >> 4];
            out += kDigits[byte & 15];
        }
    }
    return out;
}

} // namespace kv27
