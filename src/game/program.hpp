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
// Goes on with the program from the point that the game context says it
// waits at (ProgramPoint: Start runs it from its beginning), to its end,
// as it would have gone on from there: for a game context and a machine put
// back to a snapshot taken as that wait's refresh began.
void resumeProgram(Game& g);

}  // namespace retrace
