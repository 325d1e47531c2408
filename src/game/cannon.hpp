// The player's cannon and its one shot, and the destruction of an alien.
#pragma once

#include <cstdint>

namespace retrace {

struct Game;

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
