// SPDX-License-Identifier: GPL-2.0-or-later
#include "game/bombs.hpp"

#include <algorithm>

#include "game/arith.hpp"
#include "game/cannon.hpp"
#include "game/game.hpp"
#include "game/score.hpp"
#include "graphics/raster.hpp"
#include "graphics/shields.hpp"
#include "input/input.hpp"

namespace retrace {

namespace {

void endBomb(Game& g, std::size_t k) {
    g.s.bombActive[k] = g.k.FLAG_FALSE;
    g.s.bombsActive = w16(g.s.bombsActive - 1);
}

// The bomb has found the cannon: the life in play loses its icon, the cannon
// goes, the march falls silent and the loss sequence takes over.
void destroyCannon(Game& g) {
    drawLifeIcon(g, g.s.lives, g.k.FLAG_FALSE);
    eraseCannon(g);
    g.fm.noteOff(g.k.VOICE_MARCH);
    g.s.cannonHit = g.k.FLAG_TRUE;
    g.s.cannonHitTicks = 0;
}

}  // namespace

void dropBomb(Game& g) {
    GameState& s = g.s;
    if (!bombMayDrop(s)) return;
    if (!(100.0L * (long double)randomUnit(g) > s.bombThreshold)) return;

    const int d = s.marchIndex;
    if (blockedBelow(s, d)) return;
    std::size_t k = 1;
    while (k <= std::size_t(s.bombLimit) && s.bombActive[k]) ++k;
    if (k > std::size_t(s.bombLimit)) return;               // cannot happen: bombsActive counts the slots in use
    s.bombX[k] = bombDropX(s.alienX[std::size_t(d)]);       // under the alien's columns 5..7
    s.bombY[k] = bombDropY(g.k, s.alienY[std::size_t(d)]);  // just below the alien
    s.bombActive[k] = g.k.FLAG_TRUE;
    s.bombKind[k] = 100.0L * (long double)randomUnit(g) > FAST_BOMB_THRESHOLD ? BOMB_FAST : BOMB_SLOW;
    s.bombsActive = w16(s.bombsActive + 1);
}

void moveBombs(Game& g) {
    const GameConstants& c = g.k;
    GameState& s = g.s;
    for (std::size_t k = 1; k <= std::size_t(std::max<int>(s.bombLimit, 0)); ++k) {
        if (!s.bombActive[k]) continue;
        const std::int16_t x = s.bombX[k];
        fillBox(g.machine, x, s.bombY[k], w16(x + BOMB_RIGHT), w16(s.bombY[k] + BOMB_BOTTOM), c.COLOR_BACKGROUND);
        s.bombY[k] = w16(s.bombY[k] + bombSpeed(s.bombKind[k]));
        const std::int16_t y = s.bombY[k];
        if (y > BOMB_LOWEST_TOP) {
            endBomb(g, k);
            continue;
        }
        // Only the outer columns of the row below the bomb are looked at.
        const std::int16_t left = readPixel(g.machine, x, w16(y + BOMB_BOTTOM + 1));
        const std::int16_t right = readPixel(g.machine, w16(x + BOMB_RIGHT), w16(y + BOMB_BOTTOM + 1));
        if (left == c.COLOR_SHIELD || right == c.COLOR_SHIELD) {
            erodeShield(g, x, w16(y + BOMB_SPLASH_ROW));
            endBomb(g, k);
        } else if (left == c.COLOR_CANNON || right == c.COLOR_CANNON) {
            endBomb(g, k);
            destroyCannon(g);
        } else {
            putBlock(g.machine, x, y, g.sprites.bombImages, s.bombKind[k]);
        }
    }
}

}  // namespace retrace
