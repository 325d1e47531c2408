// SPDX-License-Identifier: GPL-2.0-or-later
// The window's own scaler: the screen's palette indices in, the picture by
// the scaling rule (picture/scaling.hpp) out, into a buffer of 32-bit
// pixels that keeps what was drawn (the window's surface), and each time
// only what changed.
//
// Each refresh the screen's rows are compared with the last ones drawn; the
// span of each row from its first to its last changed index is converted
// through a 256-entry table of the buffer's pixel format, and only the
// picture's pixels that show those spans are drawn: the nearest columns of
// the rows that show the row, the blended rows it shares with its
// neighbours included. Adjacent changed rows become one rectangle while that
// adds little that did not change. A palette, pixel mask, format or size
// that changed draws everything.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "machine/machine.hpp"
#include "picture/colour.hpp"
#include "picture/layout.hpp"
#include "picture/scaling.hpp"

namespace retrace {

// What the screen shows in one refresh.
struct ScreenImage {
    const std::uint8_t* indices = nullptr;  // SCREEN_BYTES palette indices, row by row
    const Palette* palette = nullptr;
    std::uint8_t pixelMask = 0xFF;  // the DAC's pixel mask, applied to each index
    // Entry 0's colour in each of the 200 rows (the timing bar's tint);
    // null: the palette's entry 0 everywhere.
    const Rgb6* entry0Rows = nullptr;
};

class PictureScaler {
public:
    PictureScaler();

    void setFormat(const PixelFormat& format);
    // The picture's size in pixels; 0 × 0 draws nothing.
    void setSize(int width, int height);
    int width() const { return width_; }
    int height() const { return height_; }
    // The buffer no longer holds the picture (a new surface): the next draw
    // draws all of it.
    void invalidate() { drawn_ = false; }

    // Draws what changed since the last draw into `out` (the picture's top
    // left pixel; rows `pitch` pixels apart) and returns the rectangles drawn,
    // in the picture's coordinates: none when nothing changed.
    const std::vector<Rect>& draw(const ScreenImage& image, std::uint32_t* out, std::ptrdiff_t pitch);
    // Draws the whole picture of the last image again (none before the first draw).
    const std::vector<Rect>& redraw(std::uint32_t* out, std::ptrdiff_t pitch);
    // Paints the picture of the last image again in `area` (the picture's
    // coordinates, clipped to it): black before the first draw.
    void repaint(const Rect& area, std::uint32_t* out, std::ptrdiff_t pitch);

private:
    struct Band {
        int y0 = 0, y1 = -1;  // screen rows, inclusive
        int x0 = 0, x1 = 0;   // screen columns [x0, x1)
        int area = 0;         // screen pixels that changed in it
    };
    void useTable(const ScreenImage& image);
    void flush(const Band& band, std::uint32_t* out, std::ptrdiff_t pitch);
    void drawRect(int r0, int r1, int c0, int c1, std::uint32_t* out, std::ptrdiff_t pitch);

    PixelFormat format_;
    int width_ = 0, height_ = 0;
    std::vector<RowBlend> rows_;
    std::vector<int> columns_;
    // The picture rows that show each screen row, [first, end); first == end: none.
    std::vector<int> firstRow_, endRow_;
    // The first picture column that shows screen column x or one to its right (321 of them).
    std::vector<int> firstColumn_;

    bool known_ = false;  // indices_ and colours_ hold an image
    bool drawn_ = false;  // the buffer holds the picture of it
    bool tableKnown_ = false;
    Palette palette_{};
    std::uint8_t pixelMask_ = 0xFF;
    std::array<std::uint32_t, 256> table_{};
    std::array<std::uint32_t, SCREEN_HEIGHT> entry0Pixels_{};
    std::vector<std::uint8_t> indices_;
    std::vector<std::uint32_t> colours_;  // the screen's pixels
    std::vector<std::uint32_t> blended_;  // one blended screen row
    std::vector<Rect> changed_;
};

}  // namespace retrace
