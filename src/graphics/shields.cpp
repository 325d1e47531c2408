// SPDX-License-Identifier: GPL-2.0-or-later
#include "graphics/shields.hpp"

#include "game/arith.hpp"
#include "game/game.hpp"
#include "graphics/raster.hpp"
#include "input/input.hpp"

namespace retrace {

namespace {

constexpr int SHIELD_COUNT = 4;
// Points of one erosion splash, and how far the cursor moves after it.
constexpr int SPLASH_POINTS = 35;
constexpr std::int16_t SPLASH_ADVANCE = 20;
// The cursor's highest start, so that every entry a splash reads lies in the tables.
constexpr std::int16_t SPLASH_CURSOR_MAX = 219;
// A game's first splash starts anywhere from 0 to this.
constexpr int SPLASH_CURSOR_START_SPAN = 200;
// The tables' largest values: splashDx holds 0..4, splashDy 0..6.
constexpr int SPLASH_DX_SPAN = 4;
constexpr int SPLASH_DY_SPAN = 6;
// A splash point lies within x − 2..x + 2 and y − 4..y + 2.
constexpr int SPLASH_LEFT = 2;
constexpr int SPLASH_UP = 4;

}  // namespace

// The row of shields spans the cannon's travel, inset by 0.9 cannon widths at
// each end. 0.9 is the single-precision 0.89999998: the left end comes out
// just below 63.5, so the columns are 63, 119, 175 and 231. Everything is
// worked at extended precision and rounded only where it becomes an integer.
std::int16_t shieldColumn(const Game& g, int s) {
    const GameConstants& k = g.k;
    const long double inset = (long double)0.9f * k.CANNON_WIDTH;
    const long double left = k.CANNON_MIN_X + inset;
    const long double right = k.CANNON_MAX_X + k.CANNON_WIDTH - inset;
    const std::int16_t span = roundEven(right - left);
    const std::int16_t pitch = roundEven((span - SHIELD_COUNT * k.SHIELD_WIDTH) / 3.0L + k.SHIELD_WIDTH);
    return roundEven(left + (long double)pitch * s);
}

void fillSplashTables(Game& g) {
    for (int k = 0; k < SPLASH_ENTRIES; ++k) {
        g.s.splashDx[k] = roundEven((long double)SPLASH_DX_SPAN * (long double)randomUnit(g));
        g.s.splashDy[k] = roundEven((long double)SPLASH_DY_SPAN * (long double)randomUnit(g));
    }
}

std::int16_t splashCursorStart(float r) { return roundEven((long double)SPLASH_CURSOR_START_SPAN * (long double)r); }

void drawShields(Game& g, std::int16_t show) {
    const GameConstants& k = g.k;
    for (int s = 0; s < SHIELD_COUNT; ++s) {
        const std::int16_t x = shieldColumn(g, s);
        if (show) putBlock(g.machine, x, k.SHIELD_TOP, g.sprites.shieldImage, 0);
        else
            fillBox(g.machine, x, k.SHIELD_TOP, w16(x + k.SHIELD_WIDTH - 1), w16(k.SHIELD_TOP + k.SHIELD_HEIGHT - 1),
                    k.COLOR_BACKGROUND);
    }
}

// A splash of background around the point of impact, within x − 2..x + 2 and
// y − 4..y + 2; the y offset comes from the entry one further on than the x
// offset. Points off the screen are skipped.
void erodeShield(Game& g, std::int16_t x, std::int16_t y) {
    GameState& s = g.s;
    const int c = s.splashCursor;
    for (int i = 1; i <= SPLASH_POINTS; ++i)
        setPixel(g.machine, w16(x + s.splashDx[std::size_t(c + i)] - SPLASH_LEFT),
                 w16(y + s.splashDy[std::size_t(c + i + 1)] - SPLASH_UP), g.k.COLOR_BACKGROUND);
    s.splashCursor = w16(c + SPLASH_ADVANCE);
    if (s.splashCursor > SPLASH_CURSOR_MAX) s.splashCursor = 0;
}

}  // namespace retrace
