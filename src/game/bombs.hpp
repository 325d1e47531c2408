// The aliens' bombs: the drop step and the bomb step.
#pragma once

namespace retrace {

struct Game;

void dropBomb(Game& g);
void moveBombs(Game& g);

}  // namespace retrace
