// SPDX-License-Identifier: GPL-2.0-or-later
// The arithmetic of the game: 16-bit numbers that wrap, flags that are
// −1 or 0, and real expressions rounded to nearest with ties to even.
#pragma once

#include <cmath>
#include <cstdint>

namespace retrace {

// The 16-bit two's-complement value of v: arithmetic on game numbers is done
// in int and brought back with this, so that it wraps instead of overflowing.
constexpr std::int16_t w16(long v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v)); }

// Real expressions are evaluated at extended precision and rounded to the
// nearest integer, ties to the even one (the default rounding mode).
inline std::int16_t roundEven(long double v) { return w16(std::lrint(static_cast<double>(std::nearbyintl(v)))); }

constexpr std::int16_t flag(bool b) { return b ? std::int16_t(-1) : std::int16_t(0); }

}  // namespace retrace
