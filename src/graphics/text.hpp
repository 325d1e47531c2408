// SPDX-License-Identifier: GPL-2.0-or-later
// Text output from the glyph blocks: x counts from the playfield's left edge,
// y is a screen row, one 8-pixel cell per character.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace retrace {

struct Game;

// Character i of a text (from 0) starts 8i columns right of the text's x; it
// first erases the 6 × 8 box at the left of its cell.
constexpr int TEXT_PITCH = 8;
constexpr int TEXT_CELL_WIDTH = 6;
constexpr int TEXT_CELL_HEIGHT = 8;

void drawText(Game& g, std::int16_t x, std::int16_t y, std::string_view text);
// The last four characters of "000" followed by the decimal digits of value.
std::string fourDigits(std::int32_t value);
void drawScore(Game& g);
void drawHighScore(Game& g);

}  // namespace retrace
