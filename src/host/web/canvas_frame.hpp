// SPDX-License-Identifier: GPL-2.0-or-later
// The picture of the web host: the screen through the palette as the bytes
// of a canvas's ImageData (R, G, B, A for each pixel, row by row).
#pragma once

#include <cstdint>

#include "machine/machine.hpp"
#include "picture/screen_frame.hpp"

namespace retrace {

// A colour as ImageData holds it, read as one little-endian 32-bit word:
// each 6-bit level v widened to round(v × 255 / 63), as in the screenshots.
std::uint32_t rgbaWordOf(Rgb6 colour);

// The part of the picture that changed: columns x0..x1−1, rows y0..y1−1.
struct DirtyRect {
    int x0 = SCREEN_WIDTH, y0 = SCREEN_HEIGHT, x1 = 0, y1 = 0;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
    void add(int x, int y, int w, int h);
    void clear() { *this = DirtyRect{}; }
};

// Turns the screen into SCREEN_BYTES such words in `out`, over the picture
// it holds: each index is masked with the DAC's pixel mask and looked up in
// the palette, with entry 0 taken row by row from `entry0` (the timing
// bar's tint, where the beam was when the tick's work ended). The pixels
// that changed are added to `dirty`, so that only they go to the canvas.
void convertScreenRgba(const std::uint8_t* screen, const Palette& palette, std::uint8_t pixelMask,
                       const Entry0Timeline& entry0, std::uint32_t* out, DirtyRect& dirty);

}  // namespace retrace
