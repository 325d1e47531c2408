#include "game/bombs.hpp"

#include "game/game.hpp"

namespace retrace {

void dropBomb(Game&) {}
void moveBombs(Game&) {}

}  // namespace retrace
