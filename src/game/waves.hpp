// The wave loop of one game, the wave set-up, the frame loop with its
// sections in their fixed order, and the ground line.
#pragma once

#include <cstdint>

namespace retrace {

struct Game;

void runWaves(Game& g);
void setUpWave(Game& g);
// One tick of the frame loop, from the retrace wait to the ship clock.
void runTick(Game& g);
void drawGround(Game& g, std::int16_t show);

}  // namespace retrace
