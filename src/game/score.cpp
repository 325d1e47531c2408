// SPDX-License-Identifier: GPL-2.0-or-later
#include "game/score.hpp"

#include "game/arith.hpp"
#include "game/cannon.hpp"
#include "game/game.hpp"
#include "game/march.hpp"
#include "graphics/raster.hpp"
#include "graphics/text.hpp"
#include "input/input.hpp"
#include "sound/effects.hpp"

namespace retrace {

namespace {

// The one extra life of a game comes with the award that reaches this score.
constexpr std::int32_t EXTRA_LIFE_SCORE = 1000;
// The wreck flickers for at least this many loss steps, and on while bombs fall.
constexpr std::int16_t LOSS_TICKS = 130;
// The wreck shows frame 1 while this bit of the loss steps is set: it
// changes every four ticks.
constexpr int WRECK_FRAME_BIT = 4;
// The cannon comes back after this pause.
constexpr float RESPAWN_SECONDS = 1.0f;
// The reserve-life icons stand under "LIVES" (128 right of the playfield's
// left edge), on row 12, one and a half cannon widths apart.
constexpr long double LIFE_ICONS_X = 128.0L;
constexpr long double LIFE_ICON_PITCH = 1.5L;
constexpr std::int16_t LIFE_ICON_Y = 12;

// The last loss step: the wreck goes, a life is taken, and the cannon comes
// back at its start after a second's pause, or the game is over.
void endCannonLoss(Game& g) {
    const GameConstants& k = g.k;
    GameState& s = g.s;
    g.fm.noteOff(k.VOICE_CANNON_HIT);
    g.fm.noteOff(k.VOICE_SHIP);
    eraseCannon(g);
    s.cannonHit = k.FLAG_FALSE;
    s.lives = w16(s.lives - 1);
    // A landing ends the game whatever the lives: a shot still in flight may
    // have won the extra life during the loss.
    if (formationLanded(g)) s.lives = 0;
    if (s.lives == 0) {
        g.fm.noteOff(k.VOICE_MARCH);
        s.gameOver = k.FLAG_TRUE;
        return;
    }
    // The cannon is not drawn here: the next cannon step draws it.
    s.cannonX = k.CANNON_MIN_X;
    s.cannonY = cannonRow(k);
    pauseSeconds(g, RESPAWN_SECONDS);
}

}  // namespace

void addPoints(Game& g, std::int16_t points) {
    GameState& s = g.s;
    // The score is held in 32 bits, so it keeps counting past 32 767 and the
    // extra-life test below cannot be met a second time.
    s.score += points;
    if (s.score >= EXTRA_LIFE_SCORE && points + EXTRA_LIFE_SCORE > s.score) {
        s.lives = w16(s.lives + 1);
        drawLifeIcon(g, s.lives, g.k.FLAG_TRUE);
    }
    drawScore(g);
}

std::int16_t lifeIconX(const Game& g, std::int16_t n) {
    return roundEven((long double)g.k.PLAYFIELD_LEFT + LIFE_ICONS_X + (n - 1) * g.k.CANNON_WIDTH * LIFE_ICON_PITCH);
}

void drawLifeIcon(Game& g, std::int16_t n, std::int16_t show) {
    std::int16_t x = lifeIconX(g, n);
    if (show) putBlock(g.machine, x, LIFE_ICON_Y, g.sprites.cannonImage, 0);
    else
        // One pixel wider and taller than the icon.
        fillBox(g.machine, x, LIFE_ICON_Y, std::int16_t(x + g.k.CANNON_WIDTH),
                std::int16_t(LIFE_ICON_Y + g.k.CANNON_HEIGHT), g.k.COLOR_BACKGROUND);
}

void runCannonLoss(Game& g) {
    GameState& s = g.s;
    s.cannonHitTicks = w16(s.cannonHitTicks + 1);
    if (s.cannonHitTicks < LOSS_TICKS || s.bombsActive > 0) {
        eraseCannon(g);
        putBlock(g.machine, s.cannonX, s.cannonY, g.sprites.cannonWreckImages,
                 (s.cannonHitTicks & WRECK_FRAME_BIT) ? 1 : 0);
        playCannonHit(g);
    } else {
        endCannonLoss(g);
    }
}

}  // namespace retrace
