// SPDX-License-Identifier: GPL-2.0-or-later
#include "machine/random.hpp"

namespace retrace {

void RandomGenerator::seed(std::uint32_t seed) {
    // The seeding procedure of PCG32: one step, add the seed, one step.
    state_ = 0;
    next32();
    state_ += seed;
    next32();
}

std::uint32_t RandomGenerator::next32() {
    std::uint64_t old = state_;
    state_ = old * 6364136223846793005ULL + INCREMENT;
    auto xorshifted = std::uint32_t(((old >> 18u) ^ old) >> 27u);
    auto rot = std::uint32_t(old >> 59u);
    return (xorshifted >> rot) | (xorshifted << ((-rot) & 31u));
}

}  // namespace retrace
