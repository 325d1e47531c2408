// SPDX-License-Identifier: GPL-2.0-or-later
// The aliens' bombs: the drop step and the bomb step.
#pragma once

#include <cstdint>

#include "game/arith.hpp"
#include "game/constants.hpp"
#include "game/state.hpp"

namespace retrace {

struct Game;

// A game starts with bombLimit 12 and bombThreshold 95; each wave set-up
// raises the limit by one up to BOMB_SLOTS (20) and lowers the threshold by
// one down to 80. A drop is tried when 100 r exceeds the threshold: on 6 %
// of the ticks in the first wave, on 20 % at most.
constexpr std::int16_t START_BOMB_LIMIT = 12;
constexpr std::int16_t START_BOMB_THRESHOLD = 95;
constexpr std::int16_t LOWEST_BOMB_THRESHOLD = 80;
// A new bomb is fast when 100 r exceeds this: about 15 % of them.
constexpr int FAST_BOMB_THRESHOLD = 85;
// A bomb that meets a shield splashes it this many rows below its top, two
// below the row it read.
constexpr int BOMB_SPLASH_ROW = 7;

// A bomb is 3 pixels wide and 5 high: its right column and its bottom row
// from its top-left pixel. It reads the row below its bottom row.
constexpr int BOMB_RIGHT = 2;
constexpr int BOMB_BOTTOM = 4;
// A bomb's top row is at most 194, so that it ends on row 198 and never
// covers the ground line.
constexpr int BOMB_LOWEST_TOP = GROUND_ROW - BOMB_BOTTOM - 1;
// bombKind: a slow bomb falls 1 pixel per tick, a fast one 2.
constexpr std::int16_t BOMB_SLOW = 0;
constexpr std::int16_t BOMB_FAST = 1;
constexpr int bombSpeed(std::int16_t kind) { return kind == BOMB_SLOW ? 1 : 2; }

// Where the bomb of an alien at (alienX, alienY) starts: under the alien's
// columns 5..7, its top row just below the alien.
constexpr int BOMB_DROP_COLUMN = 5;
inline std::int16_t bombDropX(std::int16_t alienX) { return w16(alienX + BOMB_DROP_COLUMN); }
inline std::int16_t bombDropY(const GameConstants& k, std::int16_t alienY) { return w16(alienY + k.ALIEN_HEIGHT); }
// True while the cannon stands, the wave is not clearing and fewer than
// bombLimit bombs fly: only then does the drop step try its luck.
inline bool bombMayDrop(const GameState& s) { return !s.cannonHit && !s.waveClearing && s.bombsActive < s.bombLimit; }
// True when some alien below alien d in its column is alive: d drops no bomb.
inline bool blockedBelow(const GameState& s, int d) {
    for (int j = d - FORMATION_COLUMNS; j >= 1; j -= FORMATION_COLUMNS)
        if (s.alienAlive[std::size_t(j)]) return true;
    return false;
}

// The drop step: with a free slot and luck, the alien the march moved last
// drops a bomb if no living alien stands below it in its column.
void dropBomb(Game& g);
// The bomb step: every bomb in flight falls and is tested against the
// ground, then a shield, then the cannon, at its two outer columns.
void moveBombs(Game& g);

}  // namespace retrace
