// SPDX-License-Identifier: GPL-2.0-or-later
// The player's cannon and its one shot, and the destruction of an alien.
#pragma once

#include <cstdint>

#include "game/arith.hpp"
#include "game/constants.hpp"
#include "game/state.hpp"

namespace retrace {

struct Game;

// The cannon's row: two cannon heights above the ground line (183).
inline std::int16_t cannonRow(const GameConstants& k) { return w16(GROUND_ROW - 2 * k.CANNON_HEIGHT); }
// The cannon's middle column (7), up which its shot rises.
inline std::int16_t cannonMiddle(const GameConstants& k) { return std::int16_t(k.CANNON_WIDTH / 2); }
// The top row of a shot fired from the cannon's row, before its first step:
// SHOT_LENGTH above the cannon's top (180).
inline std::int16_t shotStartRow(const GameConstants& k, std::int16_t cannonY) { return w16(cannonY - k.SHOT_LENGTH); }
// The shot reads the pixel at its top and the one this many rows lower.
constexpr int SHOT_LOWER_PROBE = 2;
// True while no shot is in flight and no alien explosion runs: the cannon
// may fire, and the fire key seen up makes it ready to.
inline bool firingAllowed(const GameState& s) { return !s.shotActive && s.alienExplosionTimer == 0; }

// The cannon step: move on Ctrl (left) and Alt (right), redraw, and fire on
// right Shift once the key has been seen up while firing was allowed.
void moveCannon(Game& g);
// The shot step: rise, sound, then resolve what the tip and the pixel two
// rows lower show: an alien, then a shield (tip only), then the ship.
void moveShot(Game& g);
// Alien i (1..55) struck by the shot: explosion, march tempo, row points.
void destroyAlien(Game& g, std::int16_t i);
// Paints the cannon's box in the background colour.
void eraseCannon(Game& g);

}  // namespace retrace
