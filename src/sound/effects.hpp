// SPDX-License-Identifier: GPL-2.0-or-later
// The five sound effects, each on a voice of its own; the game's sections
// decide when an effect starts, advances and stops.
#pragma once

#include <cstdint>

namespace retrace {

struct Game;

// Start-up: the seven level calls, in their order.
void setVoiceLevels(Game& g);
// The march: the next of the four notes in block 1.
void playMarchNote(Game& g);
// The shot: one step of its sound (the timer counts down; nine random
// pitches in block 5, then the voice is switched off).
void stepShotSound(Game& g);
// An alien destroyed: the explosion's pitch for timer value t, in block 6.
void playAlienExplosion(Game& g, std::int16_t t);
// The ship in flight: the falling saw, in block 5.
void playShipFlight(Game& g);
// The ship's points shown: the rising saw, in block 4.
void playShipPoints(Game& g);
// The cannon destroyed: one random low pitch, in block 1.
void playCannonHit(Game& g);
// A random F-number 256..511: 256 + 255 × r, rounded to nearest, ties to even.
std::int16_t randomPitch(Game& g);

}  // namespace retrace
