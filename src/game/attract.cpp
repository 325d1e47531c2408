// SPDX-License-Identifier: GPL-2.0-or-later
#include "game/attract.hpp"

#include "game/arith.hpp"
#include "game/game.hpp"
#include "game/score.hpp"
#include "graphics/display.hpp"
#include "graphics/raster.hpp"
#include "graphics/text.hpp"
#include "input/input.hpp"

namespace retrace {

namespace {

// Handles what surrounds a game: the attract loop that waits for a key, the reset and first
// drawing of a new game, and the closing message. All three work on the shared GameState; the
// score of the last game stays there until startGame clears it, which lets runAttractScreen
// compare it with the high score.
void drawScoreLabels(Game& g) {
    drawText(g, 0, 0, "SCORE");
    drawScore(g);
    drawText(g, 64, 0, "HIGH");
    drawHighScore(g);
}

}  // namespace

void runAttractScreen(Game& g) {
    flushKeys(g);
    // The high score is compared only here, so only a strictly higher score counts.
    if (g.s.score > g.s.highScore) {
        g.s.highScore = g.s.score;
        drawText(g, 88, 81, "NEW HIGH");
    }
    drawScoreLabels(g);
    // "GAME OVER" flickers: shown for two refreshes out of three.
    std::string key;
    while (key.empty()) {
        waitRetrace(g);
        drawText(g, 88, 99, "GAME OVER");
        waitRetrace(g);
        waitRetrace(g);
        drawText(g, 88, 99, "         ");
        key = readKey(g);
        // Set on each pass, so after the loop it is −1 only if Escape was the key that ended it.
        g.s.quitRequested = flag(key == KEY_ESCAPE());
    }
}

void startGame(Game& g) {
    GameState& s = g.s;
    s.score = 0;
    s.lives = START_LIVES;
    s.wave = 1;
    s.splashCursor = roundEven(200.0L * (long double)randomUnit(g));
    s.bombLimit = 12;
    s.bombThreshold = 95;
    s.gameOver = g.k.FLAG_FALSE;
    clearScreen(g);
    drawScoreLabels(g);
    drawText(g, 128, 0, "LIVES");
    for (std::int16_t n = 1; n <= s.lives; ++n) drawLifeIcon(g, n, g.k.FLAG_TRUE);
}

void showGameOver(Game& g) {
    const std::string_view text = "GAME OVER";
    for (std::size_t k = 1; k <= text.size(); ++k) {
        // k = 1 lands at x = 88 and k = 9 at 152, eight pixels per letter.
        drawText(g, std::int16_t(8 * k + 80), 36, text.substr(k - 1, 1));
        pauseSeconds(g, 0.15f);
    }
    pauseSeconds(g, 3.0f);
}

}  // namespace retrace
