// SPDX-License-Identifier: GPL-2.0-or-later
// The score, the lives with their reserve-life icons, and the loss of the cannon.
#pragma once

#include <cstdint>

namespace retrace {

struct Game;

// The one way points are scored: the extra life comes with the award that
// takes the score to 1000 or beyond, and the readout is redrawn every time.
void addPoints(Game& g, std::int16_t points);
// x of reserve-life icon n: 160 + 22.5 (n − 1), rounded to nearest, ties to even.
std::int16_t lifeIconX(const Game& g, std::int16_t n);
void drawLifeIcon(Game& g, std::int16_t n, std::int16_t show);
// One step of the cannon's loss: the wreck flickers for at least 130 steps
// and while a bomb is falling; then a life is taken and the cannon comes back
// after a 1 s pause, or the game is over.
void runCannonLoss(Game& g);

}  // namespace retrace
