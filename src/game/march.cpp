#include "game/march.hpp"

#include "game/game.hpp"

namespace retrace {

void marchStep(Game&) {}
void marchCadence(Game&) {}
std::int16_t marchNoteLength(std::int16_t) { return 12; }

}  // namespace retrace
