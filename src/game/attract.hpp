// SPDX-License-Identifier: GPL-2.0-or-later
// Between games: the attract screen, the start of a game with its head-up
// display, and the spelled-out "GAME OVER" of a lost game.
#pragma once

#include <cstdint>

namespace retrace {

struct Game;

// The lives a game starts with, the cannon in play included.
constexpr std::int16_t START_LIVES = 3;

void runAttractScreen(Game& g);
// The attract screen resumed at its wait before "GAME OVER" shows
// (ProgramPoint::Attract): the rest of it, as runAttractScreen goes on from there.
void finishAttractScreen(Game& g);
void startGame(Game& g);
void showGameOver(Game& g);

}  // namespace retrace
