#include "host/sdl/screen_frame.hpp"

#include <algorithm>
#include <array>

#include "capture/png_writer.hpp"

namespace retrace {

int fittingScale(int desktopWidth, int desktopHeight, bool aspect) {
    int byWidth = (desktopWidth - WINDOW_FRAME_WIDTH) / SCREEN_WIDTH;
    int byHeight = (desktopHeight - WINDOW_FRAME_HEIGHT) / logicalHeight(aspect);
    return std::max(1, std::min(byWidth, byHeight));
}

ScreenLayout screenLayout(int outputWidth, int outputHeight, bool aspect) {
    ScreenLayout layout;
    if (outputWidth <= 0 || outputHeight <= 0) return layout;
    const std::int64_t lw = SCREEN_WIDTH, lh = logicalHeight(aspect);
    Rect& d = layout.dest;
    if (std::int64_t(outputWidth) * lh <= std::int64_t(outputHeight) * lw) {
        // Narrower than the picture: full width, black bars above and below.
        d.w = outputWidth;
        d.h = int((outputWidth * lh * 2 + lw) / (lw * 2));
    } else {
        d.h = outputHeight;
        d.w = int((outputHeight * lw * 2 + lh) / (lh * 2));
    }
    d.w = std::max(d.w, 1);
    d.h = std::max(d.h, 1);
    d.x = (outputWidth - d.w) / 2;
    d.y = (outputHeight - d.h) / 2;
    // The smallest whole factors that reach the picture's size, so the linear
    // filter only ever shrinks a little.
    layout.prescaleX = std::max(1, (d.w + SCREEN_WIDTH - 1) / SCREEN_WIDTH);
    layout.prescaleY = std::max(1, (d.h + SCREEN_HEIGHT - 1) / SCREEN_HEIGHT);
    return layout;
}

int scanRowAt(Nanos offset) {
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

std::uint32_t argbOf(Rgb6 colour) {
    return 0xFF000000u | std::uint32_t(level8(colour.r)) << 16 | std::uint32_t(level8(colour.g)) << 8 |
           std::uint32_t(level8(colour.b));
}

void convertScreen(const std::uint8_t* screen, const Palette& palette, std::uint8_t pixelMask,
                   const Entry0Timeline& entry0, std::uint32_t* out) {
    std::array<std::uint32_t, 256> lut;
    for (int i = 0; i < 256; ++i) lut[i] = argbOf(palette[i]);
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        lut[0] = argbOf(entry0.colourAt(y));
        const std::uint8_t* row = screen + y * SCREEN_WIDTH;
        std::uint32_t* dst = out + y * SCREEN_WIDTH;
        for (int x = 0; x < SCREEN_WIDTH; ++x) dst[x] = lut[row[x] & pixelMask];
    }
}

}  // namespace retrace
