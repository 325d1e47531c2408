// The picture of the window host, without SDL: where the 320 × 200 screen
// goes in the window, and how its palette indices become colours.
#pragma once

#include <cstdint>
#include <vector>

#include "machine/machine.hpp"
#include "host/sdl/refresh_pacer.hpp"

namespace retrace {

// --- layout ---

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
    Rect dest;  // the picture in the window's drawable area, centred, black around it
    // The screen is first scaled up by whole factors with nearest-neighbour
    // (each pixel an exact block), then drawn into `dest` with linear
    // filtering: exact at whole scales, no shimmer at any other size.
    int prescaleX = 1, prescaleY = 1;
};

// The largest picture of the right shape that fits an output of the given
// size (the window's drawable area, in pixels).
ScreenLayout screenLayout(int outputWidth, int outputHeight, bool aspect);

// --- the timing bar's beam ---

// The screen row the beam scans `offset` after a refresh begins, 0..200
// (200: the whole picture has been scanned). A palette entry written at
// that time shows from that row down.
int scanRowAt(Nanos offset);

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
