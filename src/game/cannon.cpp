#include "game/cannon.hpp"

#include "game/game.hpp"

namespace retrace {

void moveCannon(Game&) {}
void moveShot(Game&) {}
void destroyAlien(Game&, std::int16_t) {}

}  // namespace retrace
