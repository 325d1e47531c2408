// SPDX-License-Identifier: GPL-2.0-or-later
// The display: the 320 × 200 mode with 256 colours, its palette of 6-bit
// levels written through the DAC, and the pacing of one tick per refresh.
#pragma once

#include <cstdint>

namespace retrace {

struct Game;

void setDisplayMode(Game& g);
// Writes the low byte of each argument: pixel mask FFh, write index, red, green, blue.
void setPaletteEntry(Game& g, std::int16_t index, std::int16_t red, std::int16_t green, std::int16_t blue);
// The eleven fixed colours, from the cannon's 255 down to the background's 245.
void programColourPlan(Game& g);
// Returns as the display begins scanning the next frame.
void waitRetrace(Game& g);
// The same, at a point where the program can be resumed (game.hpp): the game
// context tells where it waits while it waits.
enum class ProgramPoint : std::uint8_t;
void waitRetraceAt(Game& g, ProgramPoint point);
// The frame-timing bar: entry 0 tinted while a tick's work runs.
void showTimingBar(Game& g);
void hideTimingBar(Game& g);

}  // namespace retrace
