#include "game/ship.hpp"

#include "game/game.hpp"

namespace retrace {

void launchShip(Game&) {}
void moveShip(Game&) {}
void hitShip(Game&) {}
void showShipPoints(Game&) {}

}  // namespace retrace
