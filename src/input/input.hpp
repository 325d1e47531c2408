// SPDX-License-Identifier: GPL-2.0-or-later
// Held and typed keys, the system clock, timed pauses and the random generator.
#pragma once

#include <cstdint>
#include <string>

namespace retrace {

struct Game;

const std::string& KEY_ESCAPE();
const std::string& KEY_TIMING_BAR();

std::int16_t readShiftState(Game& g);
std::string readKey(Game& g);
void flushKeys(Game& g);
// The end-of-tick key read: Escape requests quitting, "=" toggles the timing bar.
void endOfTickKeys(Game& g);
// Waits, reading keys, until more than `duration` seconds of the clock have
// passed or quitting is requested; Escape requests quitting.
void pauseSeconds(Game& g, float duration);
float clockSeconds(Game& g);
void seedRandom(Game& g, float seed);
float randomUnit(Game& g);

}  // namespace retrace
