// SPDX-License-Identifier: GPL-2.0-or-later
// A panel of the port's own (picture/osd_text.hpp) laid over the picture
// in a buffer that keeps what was drawn into it (the window's surface):
// blended over the picture's pixels, kept over them as the picture under it
// changes, and the picture put back where it no longer shows. Only the
// rectangles that change are reported, so that only they are sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "picture/colour.hpp"
#include "picture/layout.hpp"
#include "picture/osd_text.hpp"

namespace retrace {

// The overlap of two rectangles (empty: w or h 0).
Rect intersection(const Rect& a, const Rect& b);

class Overlay {
public:
    void setFormat(const PixelFormat& format) { format_ = format; }

    // Shows `bitmap` with its top left pixel at (x, y) of the buffer, its
    // alpha scaled by `opacity` (0..255); a null bitmap or opacity 0 shows
    // nothing. Takes effect at the next compose.
    void show(std::shared_ptr<const Bitmap> bitmap, int x, int y, int opacity);
    void hide() { show(nullptr, 0, 0, 0); }
    // Where the panel is in the buffer (empty: nowhere), as last composed.
    const Rect& shown() const { return shown_; }

    // After the picture's rectangles `drawn` (in the buffer's coordinates;
    // `all`: the whole buffer, drawn anew) have been drawn into `buffer`
    // (`width` × `height` pixels, rows `pitch` pixels apart): lays the panel
    // over what is new under it, restores the picture where the panel went
    // away or changed, and returns the rectangles that changed besides `drawn`.
    const std::vector<Rect>& compose(std::uint32_t* buffer, std::ptrdiff_t pitch, int width, int height,
                                     const std::vector<Rect>& drawn, bool all);

private:
    void save(const std::uint32_t* buffer, std::ptrdiff_t pitch, const Rect& r);
    void restore(std::uint32_t* buffer, std::ptrdiff_t pitch) const;
    void blend(std::uint32_t* buffer, std::ptrdiff_t pitch, const Rect& r) const;

    PixelFormat format_;
    std::shared_ptr<const Bitmap> wanted_;
    int wantedX_ = 0, wantedY_ = 0, wantedOpacity_ = 0;

    // As composed: the panel's rectangle in the buffer, the bitmap's top
    // left there, and the picture's pixels under it.
    std::shared_ptr<const Bitmap> bitmap_;
    Rect shown_;
    int x_ = 0, y_ = 0, opacity_ = 0;
    std::vector<std::uint32_t> under_;
    std::vector<Rect> changed_;
};

}  // namespace retrace
