// SPDX-License-Identifier: GPL-2.0-or-later
// The five sound effects, each on a voice of its own; the game's sections
// decide when an effect starts, advances and stops.
#pragma once

#include <cstdint>

namespace retrace {

struct Game;

// The shot's sound lasts this many shot steps: nine pitches, then silence.
constexpr std::int16_t SHOT_SOUND_STEPS = 10;
// The ship's two warbles keep their frequency numbers within these: the
// flight's falls by 15 a move and starts again at the top below the bottom;
// the points display's rises by 4 a tick and starts again at the bottom
// above the top.
constexpr std::int16_t SHIP_WARBLE_TOP = 514;
constexpr std::int16_t SHIP_WARBLE_BOTTOM = 432;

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
