// The program's top level: start-up, the main loop of attract screen and
// games, and the shutdown.
#pragma once

#include <cstdint>

namespace retrace {

struct Game;

void startUp(Game& g);
// The attract screen and the games, until Escape. The high score starts at
// `highScore`: 0 on the PC; a host that keeps it between runs passes it in.
void runMainLoop(Game& g, std::int32_t highScore = 0);
void shutDown(Game& g);
// Start-up, main loop and shutdown in turn.
void runProgram(Game& g);

}  // namespace retrace
