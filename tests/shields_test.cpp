// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>

#include "game/attract.hpp"
#include "graphics/raster.hpp"
#include "graphics/shields.hpp"
#include "machine/random.hpp"
#include "support/waves_support.hpp"

namespace retrace {
namespace {

using test::countColour;
using test::countOnScreen;

// Left columns where the tests look for the shields, 56 apart. A box is 24 pixels wide, so the
// first covers 63 to 86 and the next starts after a gap of 32.
constexpr int SHIELD_LEFT[] = {63, 119, 175, 231};

// 0.9 is taken in single precision (0.89999998), so the row starts just
// below 63.5 and every column rounds down: 63, not 64.
TEST(Shields, ColumnsComeFromTheCannonsRangeAt63119175And231) {
    auto t = test::startedGame();
    for (int s = 0; s < 4; ++s) EXPECT_EQ(shieldColumn(t->game, s), SHIELD_LEFT[s]) << s;
}

TEST(Shields, DrawingPutsFourWholeShieldsAndRepairsErosion) {
    auto t = test::startedPlay();
    Game& g = t->game;
    // A second argument of -1 draws the shield images; 0 fills their boxes with background.
    drawShields(g, -1);
    for (int x : SHIELD_LEFT) EXPECT_TRUE(test::blockShows(g, x, 156, g.sprites.shieldImage, 0)) << x;
    int inside = 0;
    for (int x : SHIELD_LEFT) inside += countColour(g, x, 156, x + 23, 171, g.k.COLOR_SHIELD);
    // Equal counts mean no shield pixel lies outside the four boxes.
    EXPECT_EQ(countOnScreen(g, g.k.COLOR_SHIELD), inside);
    // The hits run from x 65 to 239 and y 160 to 169. A splash reaches 4 rows up and 2 down, so
    // together they span the shield rows 156 to 171.
    for (int n = 0; n < 30; ++n) erodeShield(g, std::int16_t(65 + 6 * n), std::int16_t(160 + n % 10));
    drawShields(g, -1);
    for (int x : SHIELD_LEFT) EXPECT_TRUE(test::blockShows(g, x, 156, g.sprites.shieldImage, 0)) << x;
}

TEST(Shields, ErasingFillsOnlyTheFourShieldBoxes) {
    auto t = test::startedPlay();
    Game& g = t->game;
    // With the screen in another colour, a background pixel can only come from the erasing, so the
    // total below also catches a fill outside the boxes.
    fillBox(g.machine, 0, 0, 319, 199, g.k.COLOR_SHOT);
    drawShields(g, 0);
    for (int x : SHIELD_LEFT) EXPECT_EQ(countColour(g, x, 156, x + 23, 171, g.k.COLOR_BACKGROUND), 24 * 16) << x;
    EXPECT_EQ(countOnScreen(g, g.k.COLOR_BACKGROUND), 4 * 24 * 16);
}

// The pixels a splash clears, on a screen all of shield colour.
std::set<std::pair<int, int>> splash(Game& g, std::int16_t x, std::int16_t y) {
    fillBox(g.machine, 0, 0, 319, 199, g.k.COLOR_SHIELD);
    erodeShield(g, x, y);
    std::set<std::pair<int, int>> cleared;
    for (int py = 0; py < SCREEN_HEIGHT; ++py)
        for (int px = 0; px < SCREEN_WIDTH; ++px) {
            const int c = readPixel(g.machine, std::int16_t(px), std::int16_t(py));
            if (c != g.k.COLOR_SHIELD) {
                EXPECT_EQ(c, g.k.COLOR_BACKGROUND);
                // Two splash points on one pixel count once in the set.
                cleared.insert({px, py});
            }
        }
    return cleared;
}

TEST(Erosion, ASplashStaysInItsFiveBySevenBoxFromEveryCursor) {
    auto t = test::startedPlay();
    Game& g = t->game;
    // 219 is the highest cursor kept before the wrap; from there the reads end at splashDx[254]
    // and splashDy[255].
    for (std::int16_t cursor = 0; cursor <= 219; ++cursor) {
        g.s.splashCursor = cursor;
        const auto cleared = splash(g, 150, 100);
        EXPECT_FALSE(cleared.empty()) << cursor;
        for (auto [x, y] : cleared) {
            EXPECT_TRUE(x >= 148 && x <= 152 && y >= 96 && y <= 102) << "cursor " << cursor << ": " << x << ", " << y;
        }
    }
}

// The start-up fills the tables with the run's first 512 draws, rounded to
// the nearest (ties to even): splashDx[k] = 4 r, then splashDy[k] = 6 r; a
// game's start then takes the next draw for the cursor: 200 r.
TEST(Erosion, TheTablesAndAGamesFirstCursorAreTheRunsDrawsRounded) {
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        MachineConfig config = test::TestGame::defaultConfig();
        config.seed = seed;
        auto t = test::startedGame(config);
        Game& g = t->game;
        RandomGenerator draws;
        draws.seed(seed);
        for (std::size_t k = 0; k < 256; ++k) {
            ASSERT_EQ(g.s.splashDx[k], std::nearbyint(4.0 * draws.unit())) << "seed " << seed << ", entry " << k;
            ASSERT_EQ(g.s.splashDy[k], std::nearbyint(6.0 * draws.unit())) << "seed " << seed << ", entry " << k;
        }
        startGame(g);
        EXPECT_EQ(g.s.splashCursor, std::nearbyint(200.0 * draws.unit())) << "seed " << seed;
    }
}

// From cursor c a splash clears the 35 points (x + splashDx[c + i] − 2,
// y + splashDy[c + i + 1] − 4) for i = 1..35, the y offset from the entry
// after the x offset's: from cursor 200, splashDx[201..235] and
// splashDy[202..236]. Points may repeat; from some cursor each of the 35
// is the only one of its place.
TEST(Erosion, ASplashClearsItsThirtyFivePointsFromEveryCursor) {
    auto t = test::startedPlay();
    Game& g = t->game;
    for (int cursor = 0; cursor <= 219; ++cursor) {
        std::set<std::pair<int, int>> expected;
        for (int i = 1; i <= 35; ++i)
            expected.insert(
                {150 + g.s.splashDx[std::size_t(cursor + i)] - 2, 100 + g.s.splashDy[std::size_t(cursor + i + 1)] - 4});
        g.s.splashCursor = std::int16_t(cursor);
        ASSERT_EQ(splash(g, 150, 100), expected) << "cursor " << cursor;
    }
}

TEST(Erosion, TheCursorAdvancesBy20AndWrapsAbove219) {
    // 199 + 20 = 219 is kept, while 200 + 20 = 220 goes back to 0.
    const std::pair<std::int16_t, std::int16_t> cases[] = {{0, 20}, {180, 200}, {199, 219}, {200, 0}, {219, 0}};
    auto t = test::startedPlay();
    Game& g = t->game;
    for (auto [before, after] : cases) {
        g.s.splashCursor = before;
        erodeShield(g, 150, 100);
        EXPECT_EQ(g.s.splashCursor, after) << before;
    }
}

TEST(Erosion, SplashPointsOffTheScreenAreSkipped) {
    auto t = test::startedPlay();
    Game& g = t->game;
    for (auto [x, y] : {std::pair<std::int16_t, std::int16_t>{0, 0}, {319, 199}, {-1, 201}}) {
        g.s.splashCursor = 0;
        for (auto [px, py] : splash(g, x, y)) {
            // A point that wrapped to the far side of the screen would fall outside this box. An
            // empty set passes too.
            EXPECT_TRUE(px >= x - 2 && px <= x + 2 && py >= y - 4 && py <= y + 2) << px << ", " << py;
        }
    }
}

}  // namespace
}  // namespace retrace
