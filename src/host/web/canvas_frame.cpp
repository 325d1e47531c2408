// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/web/canvas_frame.hpp"

#include <algorithm>
#include <array>

#include "picture/colour.hpp"

namespace retrace {

// Turns a screen of palette indices into canvas words and records which part changed. The
// conversion builds a table of 256 words, then rewrites differing pixels in the caller's picture,
// growing the dirty rectangle row by row. Pure red (63, 0, 0) becomes 0xFF0000FF, stored
// little-endian as FF 00 00 FF.
std::uint32_t rgbaWordOf(Rgb6 colour) {
    return 0xFF000000u | std::uint32_t(level8(colour.b)) << 16 | std::uint32_t(level8(colour.g)) << 8 |
           std::uint32_t(level8(colour.r));
}

void DirtyRect::add(int x, int y, int w, int h) {
    if (w <= 0 || h <= 0) return;
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x + w);
    y1 = std::max(y1, y + h);
}

void convertScreenRgba(const std::uint8_t* screen, const Palette& palette, std::uint8_t pixelMask,
                       const Entry0Timeline& entry0, std::uint32_t* out, DirtyRect& dirty) {
    std::array<std::uint32_t, 256> lut;
    for (int i = 0; i < 256; ++i) lut[i] = rgbaWordOf(palette[i]);
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        lut[0] = rgbaWordOf(entry0.colourAt(y));
        const std::uint8_t* row = screen + y * SCREEN_WIDTH;
        std::uint32_t* dst = out + y * SCREEN_WIDTH;
        // Start values meaning "no change in this row": last stays −1 if nothing differs. Changes
        // at columns 3 and 7 give add(3, y, 5, 1).
        int first = SCREEN_WIDTH, last = -1;
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            const std::uint32_t v = lut[row[x] & pixelMask];
            if (dst[x] == v) continue;
            dst[x] = v;
            if (first > x) first = x;
            last = x;
        }
        if (last >= 0) dirty.add(first, y, last - first + 1, 1);
    }
}

}  // namespace retrace
