#pragma once
// A deterministic generator whose draws do not depend on the standard library's distributions,
// so that a seed reproduces a file byte for byte on any build.

#include <cstdint>

namespace toolsupport {

class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
    std::uint64_t next();
    double uniform(double low, double high);
    double normal();
    int integer(int low, int high); // inclusive
private:
    std::uint64_t state_;
};

} // namespace toolsupport
