// SPDX-License-Identifier: GPL-2.0-or-later
#include "graphics/sprites.hpp"

#include <string_view>

#include "game/game.hpp"
#include "graphics/display.hpp"
#include "graphics/raster.hpp"

namespace retrace {

void createSpriteStores(Game& g) {
    const GameConstants& k = g.k;
    SpriteBank& b = g.sprites;
    // The extents passed are smaller than the sprites' true extents; the
    // slots are counted in words, so each still holds twice the bytes counted.
    auto cannon = imageBlockSize(std::int16_t(k.CANNON_WIDTH - 4), std::int16_t(k.CANNON_HEIGHT - 4));
    auto alien = imageBlockSize(std::int16_t(k.ALIEN_WIDTH - 3), std::int16_t(k.ALIEN_HEIGHT - 3));
    b.cannonImage = createBlockStore(g.machine, 1, cannon, "cannonImage");
    b.cannonWreckImages = createBlockStore(g.machine, 2, cannon, "cannonWreckImages");
    b.alienImages = createBlockStore(g.machine, 220, alien, "alienImages");
    b.alienLowImages = createBlockStore(g.machine, 220, alien, "alienLowImages");
    b.bombImages = createBlockStore(g.machine, 2, imageBlockSize(1, 3), "bombImages");
    b.alienBlastImages = createBlockStore(g.machine, 3, alien, "alienBlastImages");
    b.shipImage = createBlockStore(
        g.machine, 1, imageBlockSize(std::int16_t(k.SHIP_WIDTH - 3), std::int16_t(k.SHIP_HEIGHT - 3)), "shipImage");
    b.shieldImage = createBlockStore(
        g.machine, 1, imageBlockSize(std::int16_t(k.SHIELD_WIDTH - 6), std::int16_t(k.SHIELD_HEIGHT - 6)),
        "shieldImage");
    b.fontGlyphs = createBlockStore(g.machine, FONT_FRAMES, imageBlockSize(2, 5), "fontGlyphs");
}

namespace {

// Draws the next pattern of the stream, w × h cells, at (1, 1) in colour c:
// a "#" sets its cell, anything else (or a row too short) leaves it alone.
void drawPattern(Game& g, int w, int h, std::int16_t c) {
    for (int y = 1; y <= h; ++y) {
        std::string_view row = g.patterns.next();
        for (int x = 1; x <= w; ++x)
            if (std::size_t(x) <= row.size() && row[std::size_t(x - 1)] == '#')
                setPixel(g.machine, std::int16_t(x), std::int16_t(y), c);
    }
}

// Every pixel of rows a..b (columns 1..w) that is not background takes colour c.
void recolourRows(Game& g, int w, int a, int b, std::int16_t c) {
    for (int y = a; y <= b; ++y)
        for (int x = 1; x <= w; ++x)
            if (readPixel(g.machine, std::int16_t(x), std::int16_t(y)) != g.k.COLOR_BACKGROUND)
                setPixel(g.machine, std::int16_t(x), std::int16_t(y), c);
}

void capture(Game& g, int w, int h, BlockStore& store, int frame) {
    captureBlock(g.machine, 1, 1, std::int16_t(w), std::int16_t(h), store, std::int16_t(frame));
}

}  // namespace

void buildSprites(Game& g) {
    const GameConstants& k = g.k;
    SpriteBank& b = g.sprites;
    const int cannonW = k.CANNON_WIDTH, cannonH = k.CANNON_HEIGHT;
    const int alienW = k.ALIEN_WIDTH, alienH = k.ALIEN_HEIGHT;
    const int shipW = k.SHIP_WIDTH, shipH = k.SHIP_HEIGHT;
    const int shieldW = k.SHIELD_WIDTH, shieldH = k.SHIELD_HEIGHT;
    constexpr int BOMB_WIDTH = 3, GLYPH_WIDTH = 5, GLYPH_ROWS = 7, GLYPH_BLOCK_HEIGHT = 8;
    const int bombH = k.BOMB_HEIGHT;

    fillBackground(g);

    // The cannon, then its two wreck frames in the same corner.
    drawPattern(g, cannonW, cannonH, k.COLOR_CANNON);
    capture(g, cannonW, cannonH, b.cannonImage, 0);
    for (int f = 0; f < 2; ++f) {
        fillBox(g.machine, 1, 1, std::int16_t(cannonW), std::int16_t(cannonH), k.COLOR_BACKGROUND);
        drawPattern(g, cannonW, cannonH, k.COLOR_CANNON_WRECK);
        capture(g, cannonW, cannonH, b.cannonWreckImages, f);
    }
    fillBackground(g);

    // Each alien kind in its two poses. One drawing is recoloured from alien
    // to alien, so the recolouring takes any pixel that is not background.
    struct Kind {
        int first, last;
    };
    const Kind kinds[3] = {{1, 22}, {23, 44}, {45, 55}};
    const int upperRows = alienH / 2;
    for (const Kind& kind : kinds)
        for (int pose = 0; pose < 2; ++pose) {
            fillBox(g.machine, 1, 1, std::int16_t(alienW), std::int16_t(alienH), k.COLOR_BACKGROUND);
            // Any colour but the background would do: the first recolouring
            // turns every set pixel into the alien's upper colour.
            drawPattern(g, alienW, alienH, 255);
            for (int i = kind.first; i <= kind.last; ++i) {
                auto upper = std::int16_t(2 * i - 1), lower = std::int16_t(2 * i);
                setPaletteEntry(g, upper, 63, 63, 63);
                setPaletteEntry(g, lower, 0, 63, 0);
                int frame = alienImageFrame(i, pose);
                recolourRows(g, alienW, 1, alienH, upper);
                capture(g, alienW, alienH, b.alienImages, frame);
                recolourRows(g, alienW, upperRows + 1, alienH, lower);
                capture(g, alienW, alienH, b.alienImages, frame + 1);
                recolourRows(g, alienW, 1, upperRows, lower);
                capture(g, alienW, alienH, b.alienLowImages, frame);
            }
        }
    fillBackground(g);

    // The explosion: upper, split and lower colourings.
    drawPattern(g, alienW, alienH, k.COLOR_ALIEN_BLAST);
    capture(g, alienW, alienH, b.alienBlastImages, 0);
    recolourRows(g, alienW, upperRows + 1, alienH, k.COLOR_ALIEN_BLAST_LOW);
    capture(g, alienW, alienH, b.alienBlastImages, 1);
    recolourRows(g, alienW, 1, upperRows, k.COLOR_ALIEN_BLAST_LOW);
    capture(g, alienW, alienH, b.alienBlastImages, 2);
    fillBackground(g);

    for (int kind = 0; kind < 2; ++kind) {
        drawPattern(g, BOMB_WIDTH, bombH, k.COLOR_BOMB);
        capture(g, BOMB_WIDTH, bombH, b.bombImages, kind);
        fillBackground(g);
    }

    // The ship's block takes a background column and row beyond its pattern.
    drawPattern(g, shipW, shipH, k.COLOR_SHIP);
    capture(g, shipW + 1, shipH + 1, b.shipImage, 0);
    fillBackground(g);

    drawPattern(g, shieldW, shieldH, k.COLOR_SHIELD);
    capture(g, shieldW, shieldH, b.shieldImage, 0);
    fillBackground(g);

    // The font: each glyph's name, then its rows; the block keeps a
    // background row below the glyph. Glyph frame = character code − 48.
    constexpr int GLYPH_COUNT = 24;
    for (int n = 0; n < GLYPH_COUNT; ++n) {
        std::string_view name = g.patterns.next();
        int code = name.empty() ? 0 : static_cast<unsigned char>(name[0]);
        drawPattern(g, GLYPH_WIDTH, GLYPH_ROWS, k.COLOR_TEXT);
        capture(g, GLYPH_WIDTH, GLYPH_BLOCK_HEIGHT, b.fontGlyphs, code - FONT_FIRST_CODE);
        fillBox(g.machine, 1, 1, GLYPH_WIDTH, GLYPH_BLOCK_HEIGHT, k.COLOR_BACKGROUND);
    }
    fillBackground(g);
}

}  // namespace retrace
