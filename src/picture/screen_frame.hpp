// SPDX-License-Identifier: GPL-2.0-or-later
// The picture of a host that shows the screen on the real clock (the window,
// the browser page): the timing bar's tint of entry 0 row by row, and how
// the palette indices become pixels of a given format, with the part that
// changed. (Where the picture goes and how it is scaled: layout.hpp,
// scaling.hpp.)
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "machine/machine.hpp"
#include "picture/colour.hpp"

namespace retrace {

// --- the timing bar's beam ---

// The screen row the beam scans `offset` after a refresh begins, 0..200
// (200: the whole picture has been scanned). A palette entry written at
// that time shows from that row down.
int scanRowAt(std::chrono::nanoseconds offset);

// Entry 0's colour row by row over one refresh. The game tints entry 0 while
// a tick's work runs (the timing bar): on a VGA the tint shows from the top
// down to the row the beam had reached when the work ended. Each write of
// entry 0 is kept with the row it was made at; the picture of the refresh
// then takes entry 0 row by row from here.
class Entry0Timeline {
public:
    // A new refresh begins with entry 0 as it stands.
    void reset(Rgb6 colour) {
        atStart_ = colour;
        changes_.clear();
    }
    // Entry 0 became `colour` while the beam was at `row`. A colour keeps at
    // least the row it was written in (the next write starts below it), so
    // at most 201 changes are kept.
    void change(int row, Rgb6 colour);
    // Entry 0's colour in `row`.
    Rgb6 colourAt(int row) const;
    // Entry 0's colour after the last write.
    Rgb6 last() const { return changes_.empty() ? atStart_ : changes_.back().colour; }
    bool changed() const { return !changes_.empty(); }
    // Entry 0's colour in each of the screen's rows.
    void fillRows(Rgb6* rows) const;

private:
    struct Change {
        int row;
        Rgb6 colour;
    };
    Rgb6 atStart_{};
    std::vector<Change> changes_;
};

// --- colours ---

// A colour as the window's texture holds it: ARGB8888, each 6-bit level v
// widened to round(v × 255 / 63).
constexpr std::uint32_t argbOf(Rgb6 colour) { return pixelOf(colour, ARGB8888); }

// The part of the picture that changed: columns x0..x1−1, rows y0..y1−1.
struct DirtyRect {
    int x0 = SCREEN_WIDTH, y0 = SCREEN_HEIGHT, x1 = 0, y1 = 0;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
    void add(int x, int y, int w, int h);
    void clear() { *this = DirtyRect{}; }
};

// Turns the screen into SCREEN_BYTES pixels of `format` in `out`: each
// index is masked with the DAC's pixel mask and looked up in the palette,
// with entry 0 taken row by row from `entry0` (the timing bar's tint, where
// the beam was when the tick's work ended). With `changed`, `out` holds the
// picture shown last: only the pixels that differ are written, and each
// row's span of them is added to `changed`, so that only that part is sent on.
void convertScreen(const std::uint8_t* screen, const Palette& palette, std::uint8_t pixelMask,
                   const Entry0Timeline& entry0, const PixelFormat& format, std::uint32_t* out,
                   DirtyRect* changed = nullptr);

}  // namespace retrace
