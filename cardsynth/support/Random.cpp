/*
 * Steps a 64-bit state and scrambles it; the other draws build on that one stream, so an added or
 * removed call changes what follows.
 */
#include "Random.h"

#include <cmath>

namespace toolsupport {

std::uint64_t Random::next() {
    // splitmix64
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

double Random::uniform(double low, double high) {
    // Keeps 53 bits, a double's precision, so the factor is below 1.
    return low + (high - low) * static_cast<double>(next() >> 11) * 0x1p-53;
}

double Random::normal() {
    // Box-Muller; the second value is dropped to keep the stream simple.
    double u = 0;
    while (u <= 0) u = uniform(0, 1);
    return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * M_PI * uniform(0, 1));
}

int Random::integer(int low, int high) {
    return low + static_cast<int>(next() % static_cast<std::uint64_t>(high - low + 1));
}

} // namespace toolsupport
