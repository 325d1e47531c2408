// SPDX-License-Identifier: GPL-2.0-or-later
// The mystery ship: launch, flight, the hit and its points display.
#pragma once

#include <cstdint>

#include "game/arith.hpp"
#include "game/constants.hpp"

namespace retrace {

struct Game;

// The ship's x while it is on the screen: the playfield less the ship's
// width (32..272).
inline std::int16_t shipLeftmost(const GameConstants& k) { return k.PLAYFIELD_LEFT; }
inline std::int16_t shipRightmost(const GameConstants& k) {
    return w16(k.PLAYFIELD_LEFT + k.PLAYFIELD_WIDTH - k.SHIP_WIDTH);
}
// Ticks from one move of the ship to the next.
constexpr std::int16_t SHIP_MOVE_TICKS = 2;

// The launch step: 1750 ticks after the wave began or the last ship was
// done, with more than 9 aliens left, from a random side.
void launchShip(Game& g);
// The flight step: one pixel every second tick, with a falling warble.
void moveShip(Game& g);
// The shot has struck the ship's colour: the image it struck goes and
// scores, the flying ship only when the shot struck it. Its points are shown
// where it was unless a ship is flying or its points are on show.
void hitShip(Game& g);
// The points-display step: 120 ticks with a rising warble, then erased.
void showShipPoints(Game& g);
// The points of a ship hit by an unlucky shot: 50 × ⌊3r + 1⌋ for r in [0, 1).
std::int16_t randomShipPoints(float r);

}  // namespace retrace
