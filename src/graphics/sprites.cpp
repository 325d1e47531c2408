#include "graphics/sprites.hpp"

#include "game/game.hpp"
#include "graphics/raster.hpp"

namespace retrace {

void createSpriteStores(Game& g) {
    const GameConstants& k = g.k;
    SpriteBank& b = g.sprites;
    // The extents passed are smaller than the sprites' true extents; the
    // slots are counted in words, so each still holds twice the bytes counted.
    auto cannon = imageBlockSize(std::int16_t(k.CANNON_WIDTH - 4), std::int16_t(k.CANNON_HEIGHT - 4));
    auto alien = imageBlockSize(std::int16_t(k.ALIEN_WIDTH - 3), std::int16_t(k.ALIEN_HEIGHT - 3));
    b.cannonImage = createBlockStore(g, 1, cannon, "cannonImage");
    b.cannonWreckImages = createBlockStore(g, 2, cannon, "cannonWreckImages");
    b.alienImages = createBlockStore(g, 220, alien, "alienImages");
    b.alienLowImages = createBlockStore(g, 220, alien, "alienLowImages");
    b.bombImages = createBlockStore(g, 2, imageBlockSize(1, 3), "bombImages");
    b.alienBlastImages = createBlockStore(g, 3, alien, "alienBlastImages");
    b.shipImage = createBlockStore(g, 1, imageBlockSize(std::int16_t(k.SHIP_WIDTH - 3), std::int16_t(k.SHIP_HEIGHT - 3)),
                                   "shipImage");
    b.shieldImage = createBlockStore(
        g, 1, imageBlockSize(std::int16_t(k.SHIELD_WIDTH - 6), std::int16_t(k.SHIELD_HEIGHT - 6)), "shieldImage");
    b.fontGlyphs = createBlockStore(g, 40, imageBlockSize(2, 5), "fontGlyphs");
}

void buildSprites(Game& g) {
    // The artwork comes with the pattern table.
    fillBackground(g);
}

}  // namespace retrace
