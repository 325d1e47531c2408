// SPDX-License-Identifier: GPL-2.0-or-later
// The picture the page shows, for as long as the page lives: the screen at
// the size the page gives it in the display's own pixels, by the window's
// scaling rule (whole multiples crisp; other sizes from the next whole
// multiple, filtered down), drawn here and put on the page's picture
// canvas, each time only what changed. A new size draws it all again from
// the last screen, also when no run plays (stopped, ended).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "picture/scaler.hpp"
#include "picture/screen_frame.hpp"

namespace retrace {

class PagePicture {
public:
    PagePicture();

    // A new screen: what changed goes to the page.
    void show(const std::uint8_t* screen, const Palette& palette, std::uint8_t pixelMask, const Entry0Timeline& entry0);
    // The page's size for it may have changed: at a new size all of it is drawn again.
    void resized();

private:
    bool adoptSize();
    void send(const std::vector<Rect>& drawn);

    PictureScaler scaler_;
    std::vector<std::uint32_t> pixels_;
    std::array<Rgb6, SCREEN_HEIGHT> entry0Rows_{};
};

}  // namespace retrace
