// SPDX-License-Identifier: GPL-2.0-or-later
#include "picture/screen_frame.hpp"

#include <algorithm>
#include <array>

namespace retrace {

int scanRowAt(std::chrono::nanoseconds offset) {
    if (offset <= Nanos(0)) return 0;
    const std::int64_t period = REFRESH_PERIOD.count();
    if (offset.count() >= period) return SCREEN_HEIGHT;
    // Rounded to the nearest row.
    return int((offset.count() * SCREEN_HEIGHT * 2 + period) / (period * 2));
}

void Entry0Timeline::change(int row, Rgb6 colour) {
    row = std::clamp(row, 0, SCREEN_HEIGHT);
    // A colour written earlier in the same row was still scanned in part of
    // it: it keeps that row, and the new one starts on the next. So a tint
    // shows even when the tick's work took less than a row's time.
    if (!changes_.empty() && changes_.back().row >= row) row = changes_.back().row + 1;
    if (row > SCREEN_HEIGHT) {
        changes_.back().colour = colour;  // past the picture's foot: only the last one matters
        return;
    }
    changes_.push_back({row, colour});
}

Rgb6 Entry0Timeline::colourAt(int row) const {
    Rgb6 colour = atStart_;
    for (const Change& c : changes_) {
        if (c.row > row) break;
        colour = c.colour;
    }
    return colour;
}

void Entry0Timeline::fillRows(Rgb6* rows) const {
    Rgb6 colour = atStart_;
    std::size_t next = 0;
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        while (next < changes_.size() && changes_[next].row <= y) colour = changes_[next++].colour;
        rows[y] = colour;
    }
}

void DirtyRect::add(int x, int y, int w, int h) {
    if (w <= 0 || h <= 0) return;
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x + w);
    y1 = std::max(y1, y + h);
}

void convertScreen(const std::uint8_t* screen, const Palette& palette, std::uint8_t pixelMask,
                   const Entry0Timeline& entry0, const PixelFormat& format, std::uint32_t* out, DirtyRect* changed) {
    std::array<std::uint32_t, 256> lut;
    for (int i = 0; i < 256; ++i) lut[std::size_t(i)] = pixelOf(palette[std::size_t(i)], format);
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        lut[0] = pixelOf(entry0.colourAt(y), format);
        const std::uint8_t* row = screen + y * SCREEN_WIDTH;
        std::uint32_t* dst = out + y * SCREEN_WIDTH;
        if (!changed) {
            for (int x = 0; x < SCREEN_WIDTH; ++x) dst[x] = lut[row[x] & pixelMask];
            continue;
        }
        int first = SCREEN_WIDTH, last = -1;
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            const std::uint32_t v = lut[row[x] & pixelMask];
            if (dst[x] == v) continue;
            dst[x] = v;
            first = std::min(first, x);
            last = x;
        }
        if (last >= 0) changed->add(first, y, last - first + 1, 1);
    }
}

}  // namespace retrace
