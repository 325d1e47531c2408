// SPDX-License-Identifier: GPL-2.0-or-later
// The runtime's random generator: PCG32 (a 64-bit linear congruential state
// with a permuted 32-bit output), written out here so that the sequence is
// the same on every platform and standard library.
#pragma once

#include <cstdint>

namespace retrace {

class RandomGenerator {
public:
    void seed(std::uint32_t seed);
    std::uint32_t next32();
    // Uniform on [0, 1) with 24-bit resolution: a multiple of 1/16 777 216,
    // exact in single precision.
    float unit() { return float(next32() >> 8) * (1.0f / 16777216.0f); }

    bool operator==(const RandomGenerator&) const = default;

private:
    std::uint64_t state_ = 0x853c49e6748fea9bULL;
    static constexpr std::uint64_t INCREMENT = 0xda3e39cb94b95bdbULL;
};

}  // namespace retrace
