#include "game/waves.hpp"

#include "game/game.hpp"

namespace retrace {

// The wave loop is not built yet: a game ends as soon as it starts.
void runWaves(Game& g) {
    if (g.s.quitRequested) return;
    g.s.gameOver = g.k.FLAG_TRUE;
}

void setUpWave(Game&) {}
void runTick(Game&) {}
void drawGround(Game&, std::int16_t) {}

}  // namespace retrace
