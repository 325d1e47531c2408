// SPDX-License-Identifier: GPL-2.0-or-later
// The DAC's colours as the pixels of a picture.
#pragma once

#include <cstdint>

#include "machine/machine.hpp"

namespace retrace {

// 8-bit level of a 6-bit DAC level: round(v × 255 / 63).
constexpr int level8(int level6) { return (level6 * 255 * 2 + 63) / (63 * 2); }

// A 32-bit pixel with an 8-bit channel for red, green and blue at these
// bit positions (multiples of 8); `rest` fills the other byte (an opaque
// alpha, or nothing).
struct PixelFormat {
    int redShift = 16, greenShift = 8, blueShift = 0;
    std::uint32_t rest = 0xFF000000u;
    bool operator==(const PixelFormat&) const = default;
};

// The usual formats: ARGB8888 (SDL's textures, the window's surface on most
// displays) and a canvas's ImageData (the bytes R, G, B, A, read as one
// little-endian word).
constexpr PixelFormat ARGB8888{16, 8, 0, 0xFF000000u};
constexpr PixelFormat RGBA_BYTES{0, 8, 16, 0xFF000000u};

constexpr std::uint32_t pixelOf(Rgb6 colour, const PixelFormat& format) {
    return format.rest | std::uint32_t(level8(colour.r)) << format.redShift |
           std::uint32_t(level8(colour.g)) << format.greenShift | std::uint32_t(level8(colour.b)) << format.blueShift;
}

}  // namespace retrace
