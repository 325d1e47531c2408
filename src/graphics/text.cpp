// SPDX-License-Identifier: GPL-2.0-or-later
#include "graphics/text.hpp"

#include "game/game.hpp"
#include "graphics/raster.hpp"

namespace retrace {

void drawText(Game& g, std::int16_t x, std::int16_t y, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto cx = std::int16_t(x + g.k.PLAYFIELD_LEFT + 8 * int(i));
        fillBox(g.machine, cx, y, std::int16_t(cx + 5), std::int16_t(y + 7), g.k.COLOR_BACKGROUND);
        auto code = static_cast<unsigned char>(text[i]);
        // The glyphs cover codes 48..87; a space, or any character outside
        // the set, only erases its cell.
        if (code != ' ' && code >= 48 && code < 48 + 40)
            putBlock(g.machine, cx, y, g.sprites.fontGlyphs, std::int16_t(code - 48));
    }
}

std::string fourDigits(std::int32_t value) {
    std::string text = "000" + std::to_string(value);
    return text.substr(text.size() - 4);
}

void drawScore(Game& g) { drawText(g, 0, 9, fourDigits(g.s.score)); }

void drawHighScore(Game& g) { drawText(g, 64, 9, fourDigits(g.s.highScore)); }

}  // namespace retrace
