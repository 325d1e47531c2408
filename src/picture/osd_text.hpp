// SPDX-License-Identifier: GPL-2.0-or-later
// The port's own text over the picture (its messages and key help): a
// small bitmap font of its own, text broken into lines that fit, and a
// panel of that text drawn as 32-bit pixels with an alpha channel. The
// game's screen is never written: the window lays the panel over its
// picture.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace retrace {

// Every glyph is 5 × 9 font pixels: 7 rows above the baseline, 2 below
// (for g, j, p, q, y); a cell is one pixel wider, a line two rows taller.
constexpr int GLYPH_WIDTH = 5;
constexpr int GLYPH_HEIGHT = 9;
constexpr int CELL_WIDTH = GLYPH_WIDTH + 1;
constexpr int LINE_HEIGHT = GLYPH_HEIGHT + 2;

// The rows of a character's glyph, top first, bit 4 the leftmost pixel.
// ASCII and the few signs the texts use (— · ← → ↑ ↓ … ×); anything else is "?".
struct Glyph {
    char32_t code;
    std::uint8_t rows[GLYPH_HEIGHT];
};
const Glyph& glyphFor(char32_t code);

// The characters of UTF-8 text; a byte that is not UTF-8 counts as "?".
std::u32string decodeUtf8(std::string_view text);

// Text broken into lines of at most `columns` characters: at its own line
// ends, then between the items of a list (" · "), then at spaces, and a word
// longer than a line is cut. Each line is trimmed of the spaces at its ends.
std::vector<std::u32string> breakLines(std::string_view text, int columns);

// A picture with straight (not premultiplied) alpha: 0xAARRGGBB.
struct Bitmap {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    bool empty() const { return width <= 0 || height <= 0; }
    std::uint32_t at(int x, int y) const { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

// The panel's look: light text on a dark, partly transparent ground.
constexpr std::uint32_t PANEL_TEXT = 0xFFFFF4C0u;
constexpr std::uint32_t PANEL_GROUND = 0xC0000000u;
constexpr int PANEL_PADDING = 3;  // font pixels around the text

// The lines centred on a panel, each font pixel a `scale` × `scale` block.
Bitmap drawPanel(const std::vector<std::u32string>& lines, int scale);

// The font's scale for a picture this many pixels tall: about as large as
// the game's own letters are read (1 below 400 rows, 2 below 840, then 3,
// and one more for every 480 rows from 1920 on).
int textScaleFor(int pictureHeight);

}  // namespace retrace
