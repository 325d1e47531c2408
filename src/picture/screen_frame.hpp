// SPDX-License-Identifier: GPL-2.0-or-later
// The picture of a host that shows the screen on the real clock (the window,
// the browser page): the timing bar's tint of entry 0 row by row, and how
// the palette indices become ARGB colours. (Where the picture goes and how
// it is scaled: layout.hpp, scaling.hpp.)
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "machine/machine.hpp"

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
std::uint32_t argbOf(Rgb6 colour);

// Turns the screen into ARGB pixels (SCREEN_BYTES of them): each index is
// masked with the DAC's pixel mask and looked up in the palette, with entry
// 0 taken row by row from `entry0`.
void convertScreen(const std::uint8_t* screen, const Palette& palette, std::uint8_t pixelMask,
                   const Entry0Timeline& entry0, std::uint32_t* out);

}  // namespace retrace
