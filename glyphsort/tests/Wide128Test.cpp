// The two-word 128-bit integer of targets without __int128, against the compiler's own type
// where there is one, and against worked values everywhere.
#include "Wide128.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace glyphsort {
namespace {

using Signed = Wide128<true>;
using Unsigned = Wide128<false>;

TEST(Wide128, WorkedValues) {
    // (2^62 - 1)^2 = 2^124 - 2^63 + 1: high word 2^60 - 1, low word 2^63 + 1.
    const Signed big = Signed(std::int64_t{(1LL << 62) - 1}) * Signed(std::int64_t{(1LL << 62) - 1});
    EXPECT_EQ(big.high(), (std::uint64_t{1} << 60) - 1);
    EXPECT_EQ(big.low(), (std::uint64_t{1} << 63) + 1);
    EXPECT_EQ(static_cast<std::int64_t>(big / Signed(std::int64_t{(1LL << 62) - 1})), (1LL << 62) - 1);
    // Division truncates toward zero, whatever the signs.
    EXPECT_EQ(static_cast<std::int64_t>(Signed(-15) / Signed(4)), -3);
    EXPECT_EQ(static_cast<std::int64_t>(Signed(15) / Signed(-4)), -3);
    EXPECT_EQ(static_cast<std::int64_t>(Signed(-15) / Signed(-4)), 3);
    EXPECT_EQ(Signed(-3) * Signed(5), Signed(-15));
    EXPECT_EQ(Signed(-3) - Signed(5), Signed(-8));
    // Order: by sign for the signed type, by bits for the unsigned one.
    EXPECT_TRUE(Signed(-1) < Signed(0));
    EXPECT_TRUE(Unsigned(-1) > Unsigned(0));
    EXPECT_TRUE(big > Signed(std::numeric_limits<std::int64_t>::max()));
    Unsigned counted(7);
    EXPECT_EQ(--counted, Unsigned(6));
    EXPECT_EQ(++counted, Unsigned(7));
    --counted;
    counted += Unsigned(10);
    EXPECT_EQ(static_cast<std::int64_t>(counted), 16);
    EXPECT_EQ(static_cast<long double>(Unsigned(big)), 21267647932558653957237540927630737409.0L);
    EXPECT_EQ(static_cast<long double>(Signed(-12)), -12.0L);
    EXPECT_EQ(Unsigned(static_cast<long double>(Unsigned(big))).high(), big.high());
}

#if defined(__SIZEOF_INT128__)
__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;

template <bool S> void expectBits(Wide128<S> wide, UInt128 bits, const char* what) {
    EXPECT_EQ(wide.low(), static_cast<std::uint64_t>(bits)) << what;
    EXPECT_EQ(wide.high(), static_cast<std::uint64_t>(bits >> 64)) << what;
}

TEST(Wide128, AgreesWithTheCompilersInt128) {
    const std::int64_t values[] = {0,         1,          -1,         2,           -7,
                                   255,       1LL << 31,  -(1LL << 31), (1LL << 32) + 5, (1LL << 62) - 1,
                                   -(1LL << 62), std::numeric_limits<std::int64_t>::max(),
                                   std::numeric_limits<std::int64_t>::min() + 1, 123456789012345LL};
    for (std::int64_t a : values) {
        for (std::int64_t b : values) {
            const Signed wa(a), wb(b);
            // Wrapping arithmetic, compared bit for bit in the unsigned type (signed overflow of
            // the built-in type would be undefined).
            const UInt128 ua = static_cast<UInt128>(static_cast<Int128>(a)), ub = static_cast<UInt128>(static_cast<Int128>(b));
            expectBits(wa + wb, ua + ub, "sum");
            expectBits(wa - wb, ua - ub, "difference");
            expectBits(wa * wb * wa, ua * ub * ua, "product of three");
            // Division and order of values that fit: a product of two 64-bit numbers.
            const Int128 product = static_cast<Int128>(a) * b;
            const Signed wideProduct = wa * wb;
            for (std::int64_t c : values) {
                if (c == 0) continue;
                expectBits(wideProduct / Signed(c), static_cast<UInt128>(product / c), "quotient");
                EXPECT_EQ(wideProduct < Signed(c), product < c);
                EXPECT_EQ(Unsigned(wideProduct) < Unsigned(c), static_cast<UInt128>(product) < static_cast<UInt128>(static_cast<Int128>(c)));
            }
            EXPECT_EQ(static_cast<long double>(wideProduct), static_cast<long double>(product));
        }
    }
}
#endif

} // namespace
} // namespace glyphsort
