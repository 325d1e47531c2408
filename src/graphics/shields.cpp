#include "graphics/shields.hpp"

#include "game/arith.hpp"
#include "game/game.hpp"
#include "input/input.hpp"

namespace retrace {

std::int16_t shieldColumn(const Game&, int) { return 0; }

void fillSplashTables(Game& g) {
    for (int k = 0; k < 256; ++k) {
        g.s.splashDx[k] = roundEven(4.0L * (long double)randomUnit(g));
        g.s.splashDy[k] = roundEven(6.0L * (long double)randomUnit(g));
    }
}

void drawShields(Game&, std::int16_t) {}
void erodeShield(Game&, std::int16_t, std::int16_t) {}

}  // namespace retrace
