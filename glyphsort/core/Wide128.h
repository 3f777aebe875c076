#pragma once
// A 128-bit integer in two 64-bit words, for targets whose compiler has no __int128 (32-bit
// x86): two's complement, so that +, - and * wrap modulo 2^128 exactly as __int128 does, and
// division truncates toward zero as in C. Only what the moment sums of GlyphFeatures need.

#include <cstdint>

namespace glyphsort {

template <bool Signed> class Wide128 {
public:
    constexpr Wide128() = default;
    // From a 64-bit integer, sign-extended as a C conversion does.
    constexpr Wide128(std::int64_t value)
        : low_(static_cast<std::uint64_t>(value)), high_(value < 0 ? ~std::uint64_t{0} : 0) {}
    constexpr Wide128(int value) : Wide128(static_cast<std::int64_t>(value)) {}
    // A non-negative value below 2^128, its fraction cut off.
    explicit Wide128(long double value) {
        const long double word = 18446744073709551616.0L;
        const long double high = value >= word ? static_cast<long double>(static_cast<std::uint64_t>(value / word)) : 0;
        high_ = static_cast<std::uint64_t>(high);
        low_ = static_cast<std::uint64_t>(value - high * word);
    }
    // The other signedness: the same bits.
    constexpr explicit Wide128(const Wide128<!Signed>& other) : low_(other.low()), high_(other.high()) {}

    constexpr std::uint64_t low() const { return low_; }
    constexpr std::uint64_t high() const { return high_; }

    // The low 64 bits, as a conversion to a narrower integer keeps them.
    constexpr explicit operator std::int64_t() const { return static_cast<std::int64_t>(low_); }
    explicit operator long double() const {
        if (negative()) return -static_cast<long double>(-*this);
        return static_cast<long double>(high_) * 18446744073709551616.0L + static_cast<long double>(low_);
    }

    friend constexpr Wide128 operator+(Wide128 a, Wide128 b) {
        Wide128 sum;
        sum.low_ = a.low_ + b.low_;
        sum.high_ = a.high_ + b.high_ + (sum.low_ < a.low_ ? 1 : 0);
        return sum;
    }
    constexpr Wide128 operator-() const { return Wide128(~low_, ~high_) + Wide128(1); }
    friend constexpr Wide128 operator-(Wide128 a, Wide128 b) { return a + -b; }
    friend constexpr Wide128 operator*(Wide128 a, Wide128 b) {
        // The low word's full product in 32-bit halves, then the cross terms into the high word.
        const std::uint64_t a0 = a.low_ & 0xFFFFFFFFu, a1 = a.low_ >> 32;
        const std::uint64_t b0 = b.low_ & 0xFFFFFFFFu, b1 = b.low_ >> 32;
        const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
        const std::uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
        Wide128 product;
        product.low_ = (middle << 32) | (p00 & 0xFFFFFFFFu);
        product.high_ = p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32) + a.high_ * b.low_ + a.low_ * b.high_;
        return product;
    }
    friend constexpr Wide128 operator/(Wide128 a, Wide128 b) {
        const bool negate = a.negative() != b.negative();
        Wide128 quotient = divideMagnitudes(a.magnitude(), b.magnitude());
        return negate ? -quotient : quotient;
    }

    Wide128& operator+=(Wide128 other) { return *this = *this + other; }
    Wide128& operator++() { return *this = *this + Wide128(1); }
    Wide128& operator--() { return *this = *this - Wide128(1); }

    friend constexpr bool operator==(Wide128 a, Wide128 b) { return a.low_ == b.low_ && a.high_ == b.high_; }
    friend constexpr bool operator<(Wide128 a, Wide128 b) {
        if (a.high_ != b.high_) {
            if constexpr (Signed) return static_cast<std::int64_t>(a.high_) < static_cast<std::int64_t>(b.high_);
            return a.high_ < b.high_;
        }
        return a.low_ < b.low_;
    }
    friend constexpr bool operator>(Wide128 a, Wide128 b) { return b < a; }
    friend constexpr bool operator<=(Wide128 a, Wide128 b) { return !(b < a); }

private:
    constexpr Wide128(std::uint64_t low, std::uint64_t high) : low_(low), high_(high) {}

    constexpr bool negative() const { return Signed && (high_ >> 63) != 0; }
    constexpr Wide128 magnitude() const { return negative() ? -*this : *this; }

    // Unsigned long division, one bit at a time (a division by zero gives all ones).
    static constexpr Wide128 divideMagnitudes(Wide128 n, Wide128 d) {
        Wide128 quotient, remainder;
        for (int bit = 127; bit >= 0; --bit) {
            remainder = Wide128((remainder.low_ << 1) | bitAt(n, bit), (remainder.high_ << 1) | (remainder.low_ >> 63));
            if (!lessUnsigned(remainder, d)) {
                remainder = remainder - d;
                if (bit >= 64) quotient.high_ |= std::uint64_t{1} << (bit - 64);
                else quotient.low_ |= std::uint64_t{1} << bit;
            }
        }
        return quotient;
    }
    static constexpr std::uint64_t bitAt(Wide128 n, int bit) {
        return bit >= 64 ? (n.high_ >> (bit - 64)) & 1 : (n.low_ >> bit) & 1;
    }
    static constexpr bool lessUnsigned(Wide128 a, Wide128 b) {
        return a.high_ != b.high_ ? a.high_ < b.high_ : a.low_ < b.low_;
    }

    std::uint64_t low_ = 0;
    std::uint64_t high_ = 0;

    template <bool> friend class Wide128;
};

} // namespace glyphsort
