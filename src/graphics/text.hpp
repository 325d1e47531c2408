// SPDX-License-Identifier: GPL-2.0-or-later
// Text output from the glyph blocks: x counts from the playfield's left edge,
// y is a screen row, one 8-pixel cell per character.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace retrace {

struct Game;

void drawText(Game& g, std::int16_t x, std::int16_t y, std::string_view text);
// The last four characters of "000" followed by the decimal digits of value.
std::string fourDigits(std::int32_t value);
void drawScore(Game& g);
void drawHighScore(Game& g);

}  // namespace retrace
