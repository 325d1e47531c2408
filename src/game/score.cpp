#include "game/score.hpp"

#include "game/arith.hpp"
#include "game/game.hpp"
#include "graphics/raster.hpp"
#include "graphics/text.hpp"

namespace retrace {

void addPoints(Game&, std::int16_t) {}

std::int16_t lifeIconX(const Game& g, std::int16_t n) {
    return roundEven((long double)g.k.PLAYFIELD_LEFT + 128.0L + (n - 1) * g.k.CANNON_WIDTH * 1.5L);
}

void drawLifeIcon(Game& g, std::int16_t n, std::int16_t show) {
    std::int16_t x = lifeIconX(g, n);
    if (show) putBlock(g, x, 12, g.sprites.cannonImage, 0);
    else fillBox(g, x, 12, std::int16_t(x + g.k.CANNON_WIDTH), std::int16_t(12 + g.k.CANNON_HEIGHT),
                 g.k.COLOR_BACKGROUND);
}

void runCannonLoss(Game&) {}

}  // namespace retrace
