// The formation's march: one alien moved per tick, the step down at the
// edges, the landing, and the four-note cadence whose tempo follows the
// aliens left.
#pragma once

#include <cstdint>

namespace retrace {

struct Game;

// Moves the next living alien after the one moved last (marchIndex names it
// afterwards): sideways, or down during a step-down pass; a step down past
// the cannon's row less an alien's height lands the formation.
void marchStep(Game& g);
// True when the alien the march moved last stands past the landing line:
// the loss that is running was begun by the formation landing.
bool formationLanded(const Game& g);
// One tick of the march's four-note bass line.
void marchCadence(Game& g);
// The note length for the aliens left: 12 above 11, else a digit of "6778899AABB".
std::int16_t marchNoteLength(std::int16_t aliensLeft);

}  // namespace retrace
