// The mystery ship: launch, flight, the hit and its points display.
#pragma once

namespace retrace {

struct Game;

void launchShip(Game& g);
void moveShip(Game& g);
void hitShip(Game& g);
void showShipPoints(Game& g);

}  // namespace retrace
