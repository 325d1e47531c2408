// The score, the lives with their reserve-life icons, and the loss of the cannon.
#pragma once

#include <cstdint>

namespace retrace {

struct Game;

void addPoints(Game& g, std::int16_t points);
// x of reserve-life icon n: 160 + 22.5 (n − 1), rounded to nearest, ties to even.
std::int16_t lifeIconX(const Game& g, std::int16_t n);
void drawLifeIcon(Game& g, std::int16_t n, std::int16_t show);
void runCannonLoss(Game& g);

}  // namespace retrace
