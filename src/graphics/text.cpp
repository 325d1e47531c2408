// SPDX-License-Identifier: GPL-2.0-or-later
#include "graphics/text.hpp"

#include "game/game.hpp"
#include "graphics/raster.hpp"
#include "graphics/sprites.hpp"

namespace retrace {

// Draws text by erasing a 6 × 8 box for each character and putting its glyph block over it, and
// shows both scores on row 9 as four-character strings, so a new score replaces the old one
// without a separate clear.
void drawText(Game& g, std::int16_t x, std::int16_t y, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto cx = std::int16_t(x + g.k.PLAYFIELD_LEFT + TEXT_PITCH * int(i));
        fillBox(g.machine, cx, y, std::int16_t(cx + TEXT_CELL_WIDTH - 1), std::int16_t(y + TEXT_CELL_HEIGHT - 1),
                g.k.COLOR_BACKGROUND);
        auto code = static_cast<unsigned char>(text[i]);
        // A space, or any character outside the glyphs' codes, only erases its cell.
        if (code != ' ' && code >= FONT_FIRST_CODE && code < FONT_FIRST_CODE + FONT_FRAMES)
            putBlock(g.machine, cx, y, g.sprites.fontGlyphs, std::int16_t(code - FONT_FIRST_CODE));
    }
}

// The padding guarantees at least four characters, so the start of substr cannot fall below 0: 50
// becomes "00050" and gives "0050", 12340 becomes "00012340" and gives "2340".
std::string fourDigits(std::int32_t value) {
    std::string text = "000" + std::to_string(value);
    return text.substr(text.size() - 4);
}

void drawScore(Game& g) { drawText(g, 0, 9, fourDigits(g.s.score)); }

void drawHighScore(Game& g) { drawText(g, 64, 9, fourDigits(g.s.highScore)); }

}  // namespace retrace
