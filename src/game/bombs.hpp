// The aliens' bombs: the drop step and the bomb step.
#pragma once

namespace retrace {

struct Game;

// The drop step: with a free slot and luck, the alien the march moved last
// drops a bomb if no living alien stands below it in its column.
void dropBomb(Game& g);
// The bomb step: every bomb in flight falls and is tested against the
// ground, then a shield, then the cannon, at its two outer columns.
void moveBombs(Game& g);

}  // namespace retrace
