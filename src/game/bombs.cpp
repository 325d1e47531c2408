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

// A bomb is 3 pixels wide and 5 high. Its top row is at most 194, so that it
// ends on row 198 and never covers the ground line on row 199.
constexpr int BOMB_RIGHT = 2;
constexpr int BOMB_BOTTOM = 4;
constexpr int BOMB_LOWEST_TOP = 194;
constexpr int ROW_LENGTH = 11;  // aliens per row of the formation

// True when some alien below alien d in its column is alive.
bool blockedBelow(const GameState& s, int d) {
    for (int j = d - ROW_LENGTH; j >= 1; j -= ROW_LENGTH)
        if (s.alienAlive[std::size_t(j)]) return true;
    return false;
}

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
    if (s.cannonHit || s.waveClearing) return;
    if (!(s.bombsActive < s.bombLimit)) return;
    if (!(100.0L * (long double)randomUnit(g) > s.bombThreshold)) return;

    const int d = s.marchIndex;
    if (blockedBelow(s, d)) return;
    std::size_t k = 1;
    while (k <= std::size_t(s.bombLimit) && s.bombActive[k]) ++k;
    if (k > std::size_t(s.bombLimit)) return;  // cannot happen: bombsActive counts the slots in use
    s.bombX[k] = w16(s.alienX[std::size_t(d)] + 5);  // under the alien's columns 5..7
    s.bombY[k] = w16(s.alienY[std::size_t(d)] + g.k.ALIEN_HEIGHT);  // just below the alien
    s.bombActive[k] = g.k.FLAG_TRUE;
    s.bombKind[k] = 100.0L * (long double)randomUnit(g) > 85 ? 1 : 0;  // about 15 % fast
    s.bombsActive = w16(s.bombsActive + 1);
}

void moveBombs(Game& g) {
    const GameConstants& c = g.k;
    GameState& s = g.s;
    for (std::size_t k = 1; k <= std::size_t(std::max<int>(s.bombLimit, 0)); ++k) {
        if (!s.bombActive[k]) continue;
        const std::int16_t x = s.bombX[k];
        fillBox(g, x, s.bombY[k], w16(x + BOMB_RIGHT), w16(s.bombY[k] + BOMB_BOTTOM), c.COLOR_BACKGROUND);
        s.bombY[k] = w16(s.bombY[k] + (s.bombKind[k] == 0 ? 1 : 2));
        const std::int16_t y = s.bombY[k];
        if (y > BOMB_LOWEST_TOP) {
            endBomb(g, k);
            continue;
        }
        // Only the outer columns of the row below the bomb are looked at.
        const std::int16_t left = readPixel(g, x, w16(y + BOMB_BOTTOM + 1));
        const std::int16_t right = readPixel(g, w16(x + BOMB_RIGHT), w16(y + BOMB_BOTTOM + 1));
        if (left == c.COLOR_SHIELD || right == c.COLOR_SHIELD) {
            erodeShield(g, x, w16(y + 7));
            endBomb(g, k);
        } else if (left == c.COLOR_CANNON || right == c.COLOR_CANNON) {
            endBomb(g, k);
            destroyCannon(g);
        } else {
            putBlock(g, x, y, g.sprites.bombImages, s.bombKind[k]);
        }
    }
}

}  // namespace retrace
