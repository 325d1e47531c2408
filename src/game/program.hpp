// SPDX-License-Identifier: GPL-2.0-or-later
// The program's top level: start-up, the main loop of attract screen and
// games, and the shutdown.
#pragma once

namespace retrace {

struct Game;

void startUp(Game& g);
void runMainLoop(Game& g);
void shutDown(Game& g);
// Start-up, main loop and shutdown in turn.
void runProgram(Game& g);

}  // namespace retrace
