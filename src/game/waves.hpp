// SPDX-License-Identifier: GPL-2.0-or-later
// The wave loop of one game, the wave set-up, the frame loop with its
// sections in their fixed order, and the ground line.
#pragma once

#include <cstdint>

namespace retrace {

struct Game;

// The highest wave number; every wave after the sixth repeats its layout.
constexpr std::int16_t LAST_WAVE = 6;
// Rows of the formation stand this many pixels apart, and each wave starts
// it a row lower.
constexpr int FORMATION_ROW_PITCH = 14;
// Columns of the formation stand this many pixels apart.
constexpr int FORMATION_COLUMN_PITCH = 16;
// In the last wave the bottom row starts this far above the landing line.
constexpr int FORMATION_CLEARANCE = 2;
// Waves 1 to 4 have shields; from the fifth on a wave has none.
constexpr std::int16_t LAST_SHIELDED_WAVE = 4;

// Runs waves until the game is over or quitting is requested.
void runWaves(Game& g);
// Lays out the wave: ground, shields (waves 1 to 4), formation, bombs, and a
// pause of 0.6 s.
void setUpWave(Game& g);
// One tick of the frame loop, from the retrace wait to the ship clock.
void runTick(Game& g);
// The alien-explosion timer (its step of the tick, while the timer runs): one
// tick of the falling sound; the explosion erased when it runs out, and the
// end of the wave begun if it was the last alien.
void runAlienExplosionTimer(Game& g);
// The end-of-wave delay (its step of the tick, while the wave is clearing):
// the wave is cleared after 200 ticks, once no bomb, shot or cannon loss is left.
void runEndOfWaveDelay(Game& g);
// The ground line on the last row across the playfield; FLAG_FALSE erases it.
void drawGround(Game& g, std::int16_t show);

}  // namespace retrace
