// The player's cannon and its one shot, and the destruction of an alien.
#pragma once

#include <cstdint>

namespace retrace {

struct Game;

void moveCannon(Game& g);
void moveShot(Game& g);
void destroyAlien(Game& g, std::int16_t i);

}  // namespace retrace
