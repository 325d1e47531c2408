// The formation's march: one alien moved per tick, the step down at the
// edges, the landing, and the four-note cadence whose tempo follows the
// aliens left.
#pragma once

#include <cstdint>

namespace retrace {

struct Game;
struct GameConstants;
struct GameState;

// marchState: sideways, sideways with an edge reached in this pass, stepping down.
constexpr std::int16_t MARCH_SIDEWAYS = 0;
constexpr std::int16_t MARCH_EDGE_REACHED = 1;
constexpr std::int16_t MARCH_STEPPING_DOWN = 2;

// The edges at which the formation turns: an alien whose x becomes at most
// the left edge, the cannon's leftmost x less an alien's width (38), or at
// least the right edge, the cannon's rightmost column plus one (270), has
// reached an edge.
int marchLeftEdge(const GameConstants& k);
int marchRightEdge(const GameConstants& k);
bool reachesMarchEdge(const GameConstants& k, std::int16_t x);
// Moves marchIndex on to the next living alien, wrapping the pass after
// alien 55: the formation changes frame, an edge reached in the pass turns
// into a step down, a step down into a turn. False when no alien is alive.
bool nextLivingAlien(GameState& s);

// Moves the next living alien after the one moved last (marchIndex names it
// afterwards): sideways, or down during a step-down pass; a step down past
// the cannon's row less an alien's height lands the formation.
void marchStep(Game& g);
// An alien whose y passes the cannon's row less an alien's height (175) has landed.
bool belowLandingLine(const GameConstants& k, const GameState& s, std::int16_t y);
// True when the alien the march moved last stands past the landing line:
// the loss that is running was begun by the formation landing.
bool formationLanded(const Game& g);
// One tick of the march's four-note bass line.
void marchCadence(Game& g);
// The note length for the aliens left: 12 above 11, else a digit of "6778899AABB".
std::int16_t marchNoteLength(std::int16_t aliensLeft);

}  // namespace retrace
