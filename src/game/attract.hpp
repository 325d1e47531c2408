// Between games: the attract screen, the start of a game with its head-up
// display, and the spelled-out "GAME OVER" of a lost game.
#pragma once

namespace retrace {

struct Game;

void runAttractScreen(Game& g);
void startGame(Game& g);
void showGameOver(Game& g);

}  // namespace retrace
