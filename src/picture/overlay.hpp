// SPDX-License-Identifier: GPL-2.0-or-later
// The port's panels (picture/panels.hpp) laid over the picture that our own
// scaler draws into a buffer that keeps what was drawn (the window's
// surface): blended over the picture's pixels, laid again wherever the
// picture under them changes, and wherever a panel went away, moved or
// changed the picture is painted again from the scaler, so that no panel
// leaves anything behind. Nothing of the picture is kept here: what is
// under a panel is always the scaler's. Only the rectangles that change
// are reported, so that only they are sent.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "picture/colour.hpp"
#include "picture/layout.hpp"
#include "picture/panels.hpp"
#include "picture/scaler.hpp"

namespace retrace {

// The overlap of two rectangles (empty: w or h 0).
Rect intersection(const Rect& a, const Rect& b);

class Overlay {
public:
    void setFormat(const PixelFormat& format) { format_ = format; }

    // After `scaler` has drawn the picture's rectangles `drawn` into
    // `buffer` (the picture at `picture` in it, rows `pitch` pixels apart;
    // the rectangles in the buffer's coordinates; `all`: the whole picture
    // anew), lays `panels` as they are now over it: a panel as it was over
    // what is new under it, and a panel that came, went, moved or changed
    // over the picture painted again where it was and is. Returns the
    // rectangles that changed besides `drawn`.
    const std::vector<Rect>& compose(const std::array<LaidPanel, PANEL_COUNT>& panels, PictureScaler& scaler,
                                     const Rect& picture, std::uint32_t* buffer, std::ptrdiff_t pitch,
                                     const std::vector<Rect>& drawn, bool all);

private:
    struct Shown {
        std::shared_ptr<const Bitmap> bitmap;  // null: nothing
        Rect where;                            // the part of it on the picture
        int x = 0, y = 0;                      // the bitmap's top left
        int opacity = 0;
        bool operator==(const Shown&) const = default;
    };
    void paint(const Rect& area, PictureScaler& scaler, const Rect& picture, std::uint32_t* buffer,
               std::ptrdiff_t pitch) const;
    void blend(const Shown& panel, std::uint32_t* buffer, std::ptrdiff_t pitch, const Rect& r) const;

    PixelFormat format_;
    std::array<Shown, PANEL_COUNT> shown_;
    std::vector<Rect> changed_, areas_;
};

}  // namespace retrace
