// SPDX-License-Identifier: GPL-2.0-or-later
// Whole games played by the retrace binary from committed input scripts
// (tests/data/games), checked by small facts read from the trace, the state
// dumps and the screenshots.
//
// The scripts were found by the in-process bot of support/combat_bot; the
// disabled test at the end writes them again:
//   game_e2e_test --gtest_also_run_disabled_tests --gtest_filter='*WriteGameScripts*'
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>

#include "graphics/raster.hpp"
#include "graphics/shields.hpp"
#include "graphics/text.hpp"
#include "support/combat_bot.hpp"
#include "support/combat_run.hpp"
#include "support/game_fixture.hpp"

namespace retrace {
namespace {

using test::IndexedImage;
using test::ScriptRun;

constexpr int COLOR_BACKGROUND = 245;
constexpr int COLOR_SHIELD = 251;
constexpr int COLOR_TEXT = 250;
constexpr int COLOR_SHIP = 246;

// Refreshes from a game's end to a moment of the attract screen that follows:
// the letters of "GAME OVER" and the pause after them take about 305.
constexpr std::int64_t ATTRACT_AFTER = 420;

// The screen as drawText leaves it: `text` written at (x, y) on background.
IndexedImage rendered(std::int16_t x, std::int16_t y, const std::string& text) {
    auto t = test::startedGame();
    fillBackground(t->game);
    drawText(t->game, x, y, text);
    IndexedImage image{320, 200, std::vector<std::uint8_t>(t->machine.screen(), t->machine.screen() + 320 * 200)};
    return image;
}

// True when the screenshot shows `text` at (x, y), cell for cell as drawText draws it.
bool shows(const IndexedImage& shot, std::int16_t x, std::int16_t y, const std::string& text) {
    const IndexedImage expected = rendered(x, y, text);
    const int left = 32 + x, right = left + 8 * int(text.size()) - 1;
    for (int row = y; row < y + 8; ++row)
        for (int col = left; col <= right; ++col)
            if (shot.at(col, row) != expected.at(col, row)) return false;
    return true;
}

// The attract screen's readouts and its "NEW HIGH".
void expectAttract(const IndexedImage& shot, const std::string& score, const std::string& high, bool newHigh) {
    EXPECT_TRUE(shows(shot, 0, 9, score)) << "score " << score;
    EXPECT_TRUE(shows(shot, 64, 9, high)) << "high score " << high;
    if (newHigh) {
        EXPECT_TRUE(shows(shot, 88, 81, "NEW HIGH"));
    } else {
        EXPECT_EQ(shot.count(120, 81, 183, 88, COLOR_TEXT), 0) << "no NEW HIGH";
    }
}

// Shield pixels over the four shields' boxes.
int shieldPixels(const IndexedImage& shot) {
    int n = 0;
    for (int x : {63, 119, 175, 231}) n += shot.count(x, 156, x + 23, 171, COLOR_SHIELD);
    return n;
}

TEST(WholeGame, TwoGamesLostToBombsKeepTheHighScoreOfTheBetter) {
    // Game 1 scores 60 and ends at refresh 2441; game 2 scores nothing and ends at 5286.
    const std::int64_t end1 = 2441, end2 = 5286;
    ScriptRun run = test::runGameScript("bombs.txt", {}, {end1 + ATTRACT_AFTER, end2 + ATTRACT_AFTER});
    ASSERT_EQ(run.exitCode, 0);
    ASSERT_GT(run.trace.size(), std::size_t(end2 + ATTRACT_AFTER));

    EXPECT_EQ(run.first("gameOver", -1), end1);
    EXPECT_EQ(run.at(end1)["score"], 60);
    // Three losses, each begun by a bomb with a life in hand: never a landing's jump to 1.
    EXPECT_EQ(run.values("lives", 10, end1), (std::vector<long>{3, 2, 1, 0}));
    EXPECT_EQ(run.values("cannonHit", 10, end1), (std::vector<long>{0, -1, 0, -1, 0, -1, 0}));
    EXPECT_EQ(run.at(end1 + ATTRACT_AFTER)["highScore"], 60);
    expectAttract(run.screenshots.at(end1 + ATTRACT_AFTER), "0060", "0060", true);

    const std::int64_t start2 = run.first("gameOver", 0, end1);
    ASSERT_GT(start2, end1);
    EXPECT_EQ(run.at(start2)["score"], 0);
    EXPECT_EQ(run.first("gameOver", -1, start2), end2);
    EXPECT_EQ(run.values("lives", start2, end2), (std::vector<long>{3, 2, 1, 0}));
    EXPECT_EQ(run.values("score", start2, end2 + ATTRACT_AFTER), std::vector<long>{0});
    EXPECT_EQ(run.at(end2 + ATTRACT_AFTER)["highScore"], 60);
    expectAttract(run.screenshots.at(end2 + ATTRACT_AFTER), "0000", "0060", false);
}

TEST(WholeGame, TheFormationLandingEndsTheGameWithLivesInHand) {
    // Every alien shot but column 0's five; they march down onto the cannon's row.
    const std::int64_t end = 7972;
    ScriptRun run = test::runGameScript("landing.txt", {end - 1}, {end + ATTRACT_AFTER});
    ASSERT_EQ(run.exitCode, 0);

    EXPECT_EQ(run.first("gameOver", -1), end);
    EXPECT_EQ(run.at(end)["score"], 900);
    EXPECT_EQ(run.at(end)["aliensLeft"], 5);
    // The landing takes every life at once: 3 straight to 1, then the loss to 0.
    EXPECT_EQ(run.values("lives", 10, end), (std::vector<long>{3, 1, 0}));
    const nlohmann::json& state = run.states.at(end - 1);
    int landed = 0;
    for (int i = 1; i <= 55; ++i)
        if (state["alienAlive"][i] != 0) {
            EXPECT_EQ((i - 1) % 11, 0) << "alien " << i << " is left";
            landed += state["alienY"][i].get<int>() > 175;
        }
    EXPECT_EQ(landed, 1);
    EXPECT_EQ(run.at(end + ATTRACT_AFTER)["highScore"], 900);
    expectAttract(run.screenshots.at(end + ATTRACT_AFTER), "0900", "0900", true);
}

TEST(WholeGame, AClearedWaveLeadsIntoTheNextFourteenPixelsLower) {
    // Wave 1 is shot clear (990 points); wave 2 is lost to bombs.
    const std::int64_t wave1 = 20, lastAlien = 3506, between = 3750, wave2 = 3782, end = 5480;
    ScriptRun run = test::runGameScript("clear.txt", {8, wave2 + 8}, {wave1, between, wave2 + 18, end + ATTRACT_AFTER});
    ASSERT_EQ(run.exitCode, 0);

    EXPECT_EQ(run.first("aliensLeft", 0, 10), lastAlien);
    EXPECT_EQ(run.at(lastAlien)["score"], 990);
    // The last explosion runs its 15 ticks, then the delay its 201.
    EXPECT_EQ(run.first("waveClearing", -1), lastAlien + 14);
    EXPECT_EQ(run.first("waveCleared", -1), lastAlien + 14 + 200);
    EXPECT_EQ(run.first("wave", 2), wave2);
    EXPECT_EQ(run.at(wave2)["bombLimit"], 14);
    EXPECT_EQ(run.at(wave2)["bombThreshold"], 93);

    // The formation starts 14 pixels lower: bottom row 117 instead of 103.
    for (auto [refresh, bottom] : {std::pair<std::int64_t, int>{8, 103}, {wave2 + 8, 117}}) {
        const nlohmann::json& state = run.states.at(refresh);
        for (int i = 1; i <= 55; ++i) {
            const int row = (i - 1) / 11, column = (i - 1) % 11;
            EXPECT_EQ(state["alienY"][i], bottom - 14 * row) << "alien " << i << " at " << refresh;
            EXPECT_EQ(state["alienX"][i], 65 + 16 * column) << "alien " << i << " at " << refresh;
            EXPECT_EQ(state["alienAlive"][i], -1);
        }
    }

    // The finished wave's shields are erased before the pause; the next wave's stand whole again.
    const IndexedImage& first = run.screenshots.at(wave1);
    const IndexedImage& gap = run.screenshots.at(between);
    const IndexedImage& next = run.screenshots.at(wave2 + 18);
    EXPECT_GT(shieldPixels(first), 4 * 200);
    EXPECT_EQ(shieldPixels(gap), 0);
    for (int x : {63, 119, 175, 231}) EXPECT_EQ(gap.count(x, 156, x + 23, 171, COLOR_BACKGROUND), 24 * 16);
    for (int y = 156; y <= 171; ++y)
        for (int x = 63; x <= 254; ++x) ASSERT_EQ(next.at(x, y), first.at(x, y)) << x << ", " << y;

    EXPECT_EQ(run.first("gameOver", -1, wave2), end);
    EXPECT_EQ(run.values("lives", wave2, end), (std::vector<long>{3, 2, 1, 0}));
    EXPECT_EQ(run.at(end)["wave"], 2);
    EXPECT_EQ(run.at(end + ATTRACT_AFTER)["highScore"], 990);
    expectAttract(run.screenshots.at(end + ATTRACT_AFTER), "0990", "0990", true);
}

// A ship still flying when its wave ends is dropped but not erased: its
// image stays on the screen into the next wave, where a shot strikes it
// before the wave's own first ship; it goes, scores and shows its points
// where it stood, and the shot ends there.
TEST(WholeGame, AShipFlyingAsItsWaveEndsLeavesAnImageThatTheNextWaveShoots) {
    // Wave 1 is cleared at refresh 8947 with the ship flying at x 227; wave 2
    // begins at 9010; its shot strikes the image on the tick before 9273.
    const std::int64_t cleared = 8947, wave2 = 9010, hit = 9273, end = 11005;
    const int imageX = 227;
    ScriptRun run = test::runGameScript("shipimage.txt", {}, {wave2, hit});
    ASSERT_EQ(run.exitCode, 0);

    EXPECT_EQ(run.first("waveCleared", -1), cleared);
    EXPECT_EQ(run.at(cleared)["shipActive"], -1);
    EXPECT_EQ(run.first("wave", 2), wave2);
    EXPECT_EQ(run.at(wave2)["shipActive"], 0);
    EXPECT_EQ(run.at(wave2)["shipX"], imageX);
    // The image stands as the ship was last put.
    auto t = test::startedGame();
    fillBackground(t->game);
    putBlock(t->game.machine, imageX, 28, t->game.sprites.shipImage, 0);
    const IndexedImage& before = run.screenshots.at(wave2);
    int shipPixels = 0;
    for (int y = 28; y <= 35; ++y)
        for (int x = imageX; x <= imageX + 16; ++x) {
            const int pixel = readPixel(t->game.machine, std::int16_t(x), std::int16_t(y));
            if (pixel != COLOR_SHIP) continue;
            EXPECT_EQ(before.at(x, y), COLOR_SHIP) << x << ", " << y;
            ++shipPixels;
        }
    EXPECT_EQ(before.count(32, 28, 287, 34, COLOR_SHIP), shipPixels) << "ship colour only where the image is";

    EXPECT_EQ(run.first("shipExploding", -1, wave2), hit);
    EXPECT_EQ(run.at(hit)["shipsLaunched"], 0) << "the wave's own ship has not come yet";
    EXPECT_EQ(run.at(hit)["shotActive"], 0) << "the shot ends where it struck";
    const long points = run.at(hit)["score"].get<long>() - run.at(hit - 1)["score"].get<long>();
    EXPECT_TRUE(points == 50 || points == 100 || points == 150) << points;
    EXPECT_EQ(run.at(hit)["shipPoints"], points);
    const IndexedImage& after = run.screenshots.at(hit);
    EXPECT_EQ(after.count(32, 28, 287, 34, COLOR_SHIP), 0) << "the image is gone";
    EXPECT_TRUE(shows(after, imageX - 32, 28, std::to_string(points)));

    EXPECT_EQ(run.first("gameOver", -1, hit), end);
    EXPECT_EQ(run.at(end)["wave"], 2);
}

// ---- the scripts' finder ----

using test::BotGame;
using test::BotGoal;

BotGoal shootAll() {
    return {[](const GameState&, int) { return true; }, true, true, {}};
}
BotGoal standUnderBombs() { return {{}, false, true, {}}; }

// One game: wave 1's top row is kept while the rest is shot; once it stands
// low, its aliens are shot from just before a ship comes, the last of them
// late enough that the wave ends with the ship still flying. In wave 2 the
// image the ship left is shot at until it is hit; then the game is lost to
// bombs.
BotGame leaveAShipImage() {
    constexpr int LOW = 140;            // the kept row's y from which it is shot
    constexpr int LEAD = 150;           // ticks before the ship's launch to begin
    constexpr std::int64_t LAST = 150;  // ticks after it before the last alien may be shot
    constexpr int IMAGE_COLUMN = 2;     // the column of the image shot at, from its left
    struct Plan {
        std::int64_t tick = 0, launch = -1;
        int imageX = -1;
        bool hit = false;
    };
    auto plan = std::make_shared<Plan>();
    return {[plan](const GameState& s) -> BotGoal {
        Plan& p = *plan;
        ++p.tick;
        if (s.wave == 1 && !s.waveCleared) {
            if (s.waveClearing) return {{}, true, false, {}};
            int lowest = 0;
            for (int i = 1; i <= ALIEN_COUNT; ++i)
                if (s.alienAlive[i]) lowest = std::max<int>(lowest, s.alienY[i]);
            const bool low = s.aliensLeft <= FORMATION_COLUMNS && lowest >= LOW;
            if (low && p.launch < 0 && s.shipActive && s.shipClock == 1751) p.launch = p.tick;
            if (!low || (s.shipClock < 1750 - LEAD && !s.shipActive))
                return {[](const GameState&, int i) { return i <= 4 * FORMATION_COLUMNS; }, true, true, {}};
            // Ten must be left when the ship comes, and the last wait.
            const std::int64_t since = p.launch < 0 ? -1 : p.tick - p.launch;
            return {[since](const GameState& now, int) {
                        if (!now.shipActive) return now.aliensLeft > 10;
                        return now.aliensLeft > 1 || since >= LAST;
                    },
                    true,
                    false,
                    {}};
        }
        if (p.imageX < 0) p.imageX = s.shipX;
        p.hit = p.hit || (s.shipExploding && s.shipsLaunched == 0);
        if (s.wave == 2 && s.shipsLaunched == 0 && !p.hit) return {{}, true, true, p.imageX + IMAGE_COLUMN};
        return standUnderBombs();
    }};
}

void writeScript(const std::string& name, const std::string& header, const test::BotRun& run) {
    std::ofstream out(std::string(RETRACE_TEST_DATA) + "/games/" + name);
    out << header << run.script;
    std::cout << name << ": " << run.refreshes << " refreshes\n";
    for (const auto& e : run.ends)
        std::cout << "  game over at " << e.refresh << ", score " << e.score << ", wave " << e.wave
                  << (e.landed ? ", landed" : "") << "\n";
}

TEST(DISABLED_WriteGameScripts, All) {
    const std::string found = "# Found by the bot of tests/support/combat_bot.cpp (game_e2e_test).\n";
    writeScript("bombs.txt",
                "# Two games lost to bombs: the first shoots 60 points' worth, the second nothing.\n" + found,
                test::playGames(7, {{[](const GameState& s) { return s.score < 60 ? shootAll() : standUnderBombs(); }},
                                    {[](const GameState&) { return standUnderBombs(); }}}));
    writeScript("landing.txt",
                "# One game: every alien is shot but column 0's, which lands; bombs are dodged.\n" + found,
                test::playGames(8, {{[](const GameState&) {
                                    return BotGoal{[](const GameState&, int i) { return i % 11 != 1; }, true, true, {}};
                                }}}));
    writeScript(
        "shipimage.txt",
        "# One game: wave 1 ends with the ship flying; in wave 2 its image is shot, then the game is lost.\n" + found,
        test::playGames(209, {leaveAShipImage()}));
    writeScript(
        "clear.txt", "# One game: wave 1 shot clear, wave 2 lost to bombs.\n" + found,
        test::playGames(9, {{[](const GameState& s) { return s.wave == 1 ? shootAll() : standUnderBombs(); }}}));
}

}  // namespace
}  // namespace retrace
