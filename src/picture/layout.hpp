// SPDX-License-Identifier: GPL-2.0-or-later
// Where the 320 × 200 screen goes in an output of some size (a window, a
// fullscreen display, a video frame): the picture's shape and size, centred
// with black around it.
#pragma once

namespace retrace {

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect&) const = default;
};

// The screen is 320 × 200; with aspect correction each pixel is shown 1.2
// times as tall as wide, as on a 4:3 monitor, so the picture is 320 × 240.
constexpr int logicalHeight(bool aspect) { return aspect ? 240 : 200; }

// Room left around a window for its frame (title bar, borders) when its size
// is chosen to fit the desktop.
constexpr int WINDOW_FRAME_WIDTH = 32;
constexpr int WINDOW_FRAME_HEIGHT = 64;

// The largest whole scale at which the window, with its frame, fits a usable
// desktop of the given size; at least 1.
int fittingScale(int desktopWidth, int desktopHeight, bool aspect);

struct ScreenLayout {
    Rect dest;  // the picture in the output, centred, black around it
    // The smallest whole factors by which the screen, repeated, reaches the
    // picture's size: the prescale of the scaling rule (picture/scaling.hpp).
    int prescaleX = 1, prescaleY = 1;
};

// The largest picture of the right shape that fits an output of the given
// size (the window's drawable area, in pixels).
ScreenLayout screenLayout(int outputWidth, int outputHeight, bool aspect);

}  // namespace retrace
