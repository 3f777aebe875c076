#pragma once
// Bit masks of which bytes of a run are non-zero: eight bytes at a time with integer arithmetic,
// or sixteen at a time with SSE2 where every x86-64 processor has it.

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace glyphsort {

// Bit i set when bytes[i] != 0, for i = 0..7.
inline std::uint64_t nonZeroBytes8(const std::uint8_t* bytes) {
    if constexpr (std::endian::native == std::endian::little) {
        // Each byte folded onto its lowest bit, then the eight bits gathered by one multiplication
        // (byte i lands on bit 56 + i, and no two partial products overlap).
        std::uint64_t v;
        std::memcpy(&v, bytes, sizeof v);
        v |= (v >> 4) & 0x0f0f0f0f0f0f0f0fu;
        v |= (v >> 2) & 0x0303030303030303u;
        v |= (v >> 1) & 0x0101010101010101u;
        v &= 0x0101010101010101u;
        return (v * 0x0102040810204080u) >> 56;
    } else {
        std::uint64_t mask = 0;
        for (int i = 0; i < 8; ++i) mask |= static_cast<std::uint64_t>(bytes[i] != 0) << i;
        return mask;
    }
}

// Bit i set when bytes[i] != 0, for i = 0..63.
inline std::uint64_t nonZeroBytes64(const std::uint8_t* bytes) {
#if defined(__SSE2__)
    // Every x86-64 processor has SSE2: sixteen bytes compared with zero and their sign bits
    // gathered, two instructions for what takes eight steps per eight bytes below.
    std::uint64_t zero = 0;
    const __m128i none = _mm_setzero_si128();
    for (int group = 0; group < 4; ++group) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * group));
        zero |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, none)))) << (16 * group);
    }
    return ~zero;
#else
    std::uint64_t mask = 0;
    for (int group = 0; group < 8; ++group) mask |= nonZeroBytes8(bytes + 8 * group) << (8 * group);
    return mask;
#endif
}

} // namespace glyphsort
