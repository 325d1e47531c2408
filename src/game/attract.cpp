// SPDX-License-Identifier: GPL-2.0-or-later
#include "game/attract.hpp"

#include "game/arith.hpp"
#include "game/bombs.hpp"
#include "game/game.hpp"
#include "game/score.hpp"
#include "graphics/display.hpp"
#include "graphics/raster.hpp"
#include "graphics/shields.hpp"
#include "graphics/text.hpp"
#include "input/input.hpp"

namespace retrace {

namespace {

// "GAME OVER" is spelled out with this pause after each letter, and stays
// this long once whole.
constexpr float GAME_OVER_LETTER_SECONDS = 0.15f;
constexpr float GAME_OVER_SECONDS = 3.0f;
// "NEW HIGH" and both kinds of "GAME OVER" start this far right of the
// playfield's left edge.
constexpr std::int16_t MESSAGE_X = 88;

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
        drawText(g, MESSAGE_X, 81, "NEW HIGH");
    }
    drawScoreLabels(g);
    // "GAME OVER" flickers: shown for two refreshes out of three.
    std::string key;
    while (key.empty()) {
        waitRetrace(g);
        drawText(g, MESSAGE_X, 99, "GAME OVER");
        waitRetrace(g);
        waitRetrace(g);
        drawText(g, MESSAGE_X, 99, "         ");
        key = readKey(g);
        g.s.quitRequested = flag(key == KEY_ESCAPE());
    }
}

void startGame(Game& g) {
    GameState& s = g.s;
    s.score = 0;
    s.lives = START_LIVES;
    s.wave = 1;
    s.splashCursor = splashCursorStart(randomUnit(g));
    s.bombLimit = START_BOMB_LIMIT;
    s.bombThreshold = START_BOMB_THRESHOLD;
    s.gameOver = g.k.FLAG_FALSE;
    clearScreen(g);
    drawScoreLabels(g);
    drawText(g, 128, 0, "LIVES");
    for (std::int16_t n = 1; n <= s.lives; ++n) drawLifeIcon(g, n, g.k.FLAG_TRUE);
}

void showGameOver(Game& g) {
    const std::string_view text = "GAME OVER";
    for (std::size_t k = 1; k <= text.size(); ++k) {
        drawText(g, std::int16_t(MESSAGE_X + TEXT_PITCH * int(k - 1)), 36, text.substr(k - 1, 1));
        pauseSeconds(g, GAME_OVER_LETTER_SECONDS);
    }
    pauseSeconds(g, GAME_OVER_SECONDS);
}

}  // namespace retrace
