// SPDX-License-Identifier: GPL-2.0-or-later
#include "picture/layout.hpp"

#include <algorithm>
#include <cstdint>

#include "machine/machine.hpp"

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

}  // namespace retrace
