// SPDX-License-Identifier: GPL-2.0-or-later
// The invariant checks of --check: a whole game under the autopilot passes
// them, and each invariant, once broken, stops the run naming the refresh
// and the field, with exit status 3 and complete captures.
#include <gtest/gtest.h>

#include <functional>

#include "app/run.hpp"
#include "game/program.hpp"
#include "graphics/display.hpp"
#include "graphics/raster.hpp"
#include "support/app_run.hpp"
#include "support/game_fixture.hpp"
#include "tools/autoplay.hpp"
#include "tools/checks.hpp"

namespace retrace {
namespace {

using test::TestGame;

// The default seed matters: BROKEN_AT is chosen for the game that seed 5 produces, so changing it
// can move that refresh out of a running game.
MachineConfig limited(std::int64_t refreshes, std::uint32_t seed = 5) {
    MachineConfig c;
    c.seed = seed;
    c.refreshLimit = refreshes;
    return c;
}

// A program run under the autopilot with the checks last; `tamper` runs at
// the beginning of every refresh, before the checks.
void runChecked(TestGame& t, const std::function<void(std::int64_t, GameState&)>& tamper) {
    // The observer keeps references to the pilot and the checks, so both must live until
    // runProgram returns or throws.
    Autopilot pilot(t.game, t.machine);
    Checks checks(t.game);
    t.machine.addRefreshObserver([&](std::int64_t refresh) {
        // The order is pilot, tamper, checks. With the checks before the tampering, a field broken
        // at refresh 3000 could be reported at 3001 at the earliest.
        pilot.onRefresh(refresh);
        if (tamper) tamper(refresh, t.game.s);
        checks.onRefresh(refresh);
    });
    // A CheckFailure thrown in the observer passes out through this call to the caller, which is
    // how the tests below catch it.
    runProgram(t.game);
}

TEST(Checks, HoldThroughGamesUnderTheAutopilot) {
    // Several games, the attract screens between them and every wave.
    TestGame t(limited(150'000, 3));
    EXPECT_NO_THROW(runChecked(t, nullptr));
    EXPECT_TRUE(t.machine.timeStopped());
}

// The field is compared whole with the one the failure names, so an array element is written with
// its index, as in "bombY[1]".
struct Breakage {
    const char* field;
    std::function<void(GameState&)> breakIt;
};

class ChecksCatch : public ::testing::TestWithParam<Breakage> {};

// Refresh 3000 lies in the first wave of the first game (seed 5).
constexpr std::int64_t BROKEN_AT = 3000;

TEST_P(ChecksCatch, TheBrokenFieldAtTheRefreshItBreaks) {
    const Breakage& b = GetParam();
    // The 100 refreshes past the breakage leave time for a late report, which the refresh
    // comparison rejects, and still end the run if nothing is reported.
    TestGame t(limited(BROKEN_AT + 100));
    try {
        runChecked(t, [&](std::int64_t refresh, GameState& s) {
            if (refresh == BROKEN_AT) {
                // ASSERT_TRUE returns from this lambda only. If no game runs, the field is not
                // broken, the program goes on to its limit and FAIL() is reached as well.
                ASSERT_TRUE(s.lives > 0 && !s.gameOver) << "no game runs at refresh " << BROKEN_AT;
                b.breakIt(s);
            }
        });
        FAIL() << "the broken " << b.field << " went unnoticed";
    } catch (const CheckFailure& e) {
        EXPECT_EQ(e.field(), b.field);
        EXPECT_EQ(e.refresh(), BROKEN_AT);
        // rfind with position 0 can match only at the start, so this tests for a prefix; the
        // details after the field's name are left open.
        EXPECT_EQ(std::string(e.what()).rfind("check failed at refresh 3000: " + std::string(b.field), 0), 0u)
            << e.what();
    }
}

// Each entry should upset just the field it names, since the test compares the name in the
// failure. The cannon's values lie one past its limits of 50 and 255. The score entry works
// because the checks remember the score of an earlier refresh and refuse a lower one during a
// game.
INSTANTIATE_TEST_SUITE_P(
    Invariants, ChecksCatch,
    ::testing::Values(Breakage{"bombsActive", [](GameState& s) { s.bombsActive = std::int16_t(s.bombsActive + 1); }},
                      Breakage{"bombsActive",
                               [](GameState& s) {
                                   // A flag set in a slot that the count does not know of.
                                   for (int i = 1; i <= s.bombLimit; ++i)
                                       if (!s.bombActive[i]) {
                                           s.bombActive[i] = -1;
                                           // A height in the middle of the playfield keeps bombY
                                           // valid, so the count is what fails.
                                           s.bombY[i] = 100;
                                           return;
                                       }
                               }},
                      Breakage{"aliensLeft", [](GameState& s) { s.aliensLeft = std::int16_t(s.aliensLeft - 1); }},
                      Breakage{"aliensLeft",
                               [](GameState& s) {
                                   // Reviving a dead alien leaves one more alive than aliensLeft
                                   // says. If none is dead yet, the line after the loop kills
                                   // alien 1 instead, leaving one fewer.
                                   for (int i = 1; i <= ALIEN_COUNT; ++i)
                                       if (!s.alienAlive[i]) {
                                           s.alienAlive[i] = -1;
                                           return;
                                       }
                                   s.alienAlive[1] = 0;
                               }},
                      Breakage{"cannonX", [](GameState& s) { s.cannonX = 49; }},
                      Breakage{"cannonX", [](GameState& s) { s.cannonX = 256; }},
                      Breakage{"wave", [](GameState& s) { s.wave = 7; }},
                      Breakage{"wave", [](GameState& s) { s.wave = 0; }},
                      Breakage{"lives", [](GameState& s) { s.lives = 5; }},
                      Breakage{"lives", [](GameState& s) { s.lives = -1; }},
                      Breakage{"score", [](GameState& s) { s.score = s.score - 1; }},
                      Breakage{"shipX",
                               [](GameState& s) {
                                   // The flag is set with the column, so the case does not depend
                                   // on a ship happening to fly at refresh 3000.
                                   s.shipActive = -1;
                                   s.shipX = 273;
                               }},
                      Breakage{"shipX",
                               [](GameState& s) {
                                   s.shipActive = -1;
                                   s.shipX = 31;
                               }},
                      Breakage{"bombY[1]",
                               [](GameState& s) {
                                   // A free slot is counted before it is filled. Otherwise
                                   // bombsActive would disagree with the flags and could be
                                   // reported in place of bombY[1].
                                   if (!s.bombActive[1]) s.bombsActive = std::int16_t(s.bombsActive + 1);
                                   s.bombActive[1] = -1;
                                   s.bombY[1] = 195;
                               }},
                      Breakage{"shotY",
                               [](GameState& s) {
                                   s.shotActive = -1;
                                   // A shot is last drawn at 30 and ends on its step to 27, so an
                                   // active shot at 27 is a state the game does not leave behind.
                                   s.shotY = 27;
                               }},
                      Breakage{"bombLimit", [](GameState& s) { s.bombLimit = 21; }}),
    [](const ::testing::TestParamInfo<Breakage>& info) {
        // Test names may hold only letters, digits and underscores, and must differ. "bombY[1]" at
        // index 13 becomes "bombY_1__13"; the index also keeps apart the entries that share a
        // field.
        std::string name = info.param.field;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name + "_" + std::to_string(info.index);
    });

TEST(Checks, LeaveTheStateBeforeTheFirstGameAndBetweenGamesAlone) {
    // Before the first game the cannon stands at 0 and the wave is 0; after
    // a game the score may start again from 0.
    auto started = test::startedGame(limited(50));
    TestGame& t = *started;
    // One object serves all the calls below, because the score rule compares a refresh with what
    // was seen before it.
    Checks checks(t.game);
    GameState& s = t.game.s;
    EXPECT_NO_THROW(checks.onRefresh(1));
    s.lives = 3, s.wave = 1, s.cannonX = 50, s.score = 900;
    EXPECT_NO_THROW(checks.onRefresh(2));
    s.lives = 0, s.gameOver = -1;
    EXPECT_NO_THROW(checks.onRefresh(3));
    s.cannonX = 0, s.wave = 0;  // no game runs: not checked
    EXPECT_NO_THROW(checks.onRefresh(4));
    // The score falls from 900 to 0 here, which is allowed because a game ended in between.
    s.lives = 3, s.wave = 1, s.cannonX = 50, s.score = 0, s.gameOver = 0;
    EXPECT_NO_THROW(checks.onRefresh(5));
    s.score = 10;
    EXPECT_NO_THROW(checks.onRefresh(6));
    // The same fall to 0, now from 10 and inside a running game, must fail.
    s.score = 0;
    EXPECT_THROW(checks.onRefresh(7), CheckFailure);
}

// The ranges checked are the game's: with the cannon's range, the playfield
// and the ship's row moved, a value at a moved limit passes and one past it fails.
struct MovedLimit {
    const char* name;
    std::function<void(GameState&)> set;
    const char* failing;  // the field that fails, "" for none
};

// GoogleTest finds this function by its name and argument types and prints the case's name;
// without it the struct would be shown as raw bytes.
void PrintTo(const MovedLimit& m, std::ostream* os) { *os << m.name; }

class ChecksFollow : public ::testing::TestWithParam<MovedLimit> {};

TEST_P(ChecksFollow, TheConstantsOfTheGame) {
    auto started = test::startedGame(limited(50));
    Game& g = started->game;
    g.k.CANNON_MIN_X = 70, g.k.CANNON_MAX_X = 235;                            // the cannon within 70..235
    // The ship's rightmost column is the playfield's left edge plus its width less the ship's: 40
    // + 240 - 20 = 260.
    g.k.PLAYFIELD_LEFT = 40, g.k.PLAYFIELD_WIDTH = 240, g.k.SHIP_WIDTH = 20;  // the ship within 40..260
    g.k.SHIP_Y = 40;
    GameState& s = g.s;
    // The state has to look like a running game, since the cannon's range is not checked between
    // games.
    s.lives = 3, s.wave = 1, s.cannonX = 100, s.score = 0;
    GetParam().set(s);
    Checks checks(g);
    const std::string failing = GetParam().failing;
    try {
        checks.onRefresh(1);
        // Reaching this line means that nothing was thrown, which is right only for cases with an
        // empty field name. The handler below covers the others, so a wrong outcome fails either
        // way.
        EXPECT_EQ(failing, "") << "passed";
    } catch (const CheckFailure& e) {
        EXPECT_EQ(e.field(), failing) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    MovedLimits, ChecksFollow,
    ::testing::Values(
        MovedLimit{"CannonAtItsLeftmost", [](GameState& s) { s.cannonX = 70; }, ""},
        MovedLimit{"CannonPastItsLeftmost", [](GameState& s) { s.cannonX = 69; }, "cannonX"},
        MovedLimit{"CannonAtItsRightmost", [](GameState& s) { s.cannonX = 235; }, ""},
        MovedLimit{"CannonPastItsRightmost", [](GameState& s) { s.cannonX = 236; }, "cannonX"},
        MovedLimit{"ShipAtItsLeftmost", [](GameState& s) { s.shipActive = -1, s.shipX = 40; }, ""},
        MovedLimit{"ShipPastItsLeftmost", [](GameState& s) { s.shipActive = -1, s.shipX = 39; }, "shipX"},
        MovedLimit{"ShipAtItsRightmost", [](GameState& s) { s.shipActive = -1, s.shipX = 260; }, ""},
        MovedLimit{"ShipPastItsRightmost", [](GameState& s) { s.shipActive = -1, s.shipX = 261; }, "shipX"},
        MovedLimit{"ShotAtTheShipsRow", [](GameState& s) { s.shotActive = -1, s.shotY = 40; }, ""},
        MovedLimit{"ShotAboveTheShipsRow", [](GameState& s) { s.shotActive = -1, s.shotY = 39; }, "shotY"}),
    [](const ::testing::TestParamInfo<MovedLimit>& info) { return info.param.name; });

// --- through the run: the message, the exit status and the captures ---

void loseTheAliensCount(Game& g) {
    // The count is broken after 40 refreshes, so refresh 41, begun by the first wait of the second
    // loop, is the first that can notice it. The remaining waits are reached only without the
    // checks.
    startUp(g);
    for (int i = 0; i < 40; ++i) waitRetrace(g);
    g.s.aliensLeft = 12;  // 0 living aliens
    for (int i = 0; i < 40; ++i) waitRetrace(g);
}

void putOffTheScreen(Game& g) {
    startUp(g);
    for (int i = 0; i < 40; ++i) waitRetrace(g);
    // The image is 15 pixels wide, so from 310 it would reach column 324. The error arises in the
    // call itself, before another refresh begins, so the message names refresh 40 and not 41.
    putBlock(g.machine, 310, 100, g.sprites.cannonImage, 0);
}

TEST(ChecksRun, AFailedCheckStopsWithStatus3AndTheTraceEndsAtTheFailingRefresh) {
    test::TempDir dir;
    Settings o;
    o.headless = true;
    o.refreshes = 1000;
    o.check = true;
    o.tracePath = dir.file("trace.jsonl");
    testing::internal::CaptureStderr();
    int status = runRetrace(o, loseTheAliensCount);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, EXIT_CHECK_FAILED);
    EXPECT_EQ(err, "retrace: check failed at refresh 41: aliensLeft is 12, but 0 aliens are alive\n");
    auto lines = test::readLines(dir.file("trace.jsonl"));
    ASSERT_EQ(lines.size(), 42u);
    // The failing refresh has its own line, already with the broken value 12, so the trace shows
    // the state that the check refused.
    EXPECT_EQ(lines.back().rfind("{\"refresh\":41,", 0), 0u) << lines.back();
    EXPECT_NE(lines.back().find("\"aliensLeft\":12"), std::string::npos);

    // Without --check the same run goes on to its end.
    o.check = false;
    EXPECT_EQ(runRetrace(o, loseTheAliensCount), EXIT_NORMAL);
}

TEST(ChecksRun, AnImagePutOffTheScreenIsAFailedCheck) {
    Settings o;
    o.headless = true;
    o.refreshes = 1000;
    o.check = true;
    testing::internal::CaptureStderr();
    int status = runRetrace(o, putOffTheScreen);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, EXIT_CHECK_FAILED);
    EXPECT_EQ(err.rfind("retrace: check failed at refresh 40: putBlock put an image off the screen (Illegal function "
                        "call in putBlock of a 15 x 8 block (frame 0) at (310, 100))",
                        0),
              0u)
        << err;

    // Without --check it is the game's fatal error.
    o.check = false;
    testing::internal::CaptureStderr();
    EXPECT_EQ(runRetrace(o, putOffTheScreen), EXIT_FATAL);
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Hit any key to return to system"), std::string::npos) << err;
}

TEST(ChecksRun, TheBinaryRunsCleanUnderTheAutopilot) {
    // This starts the program as a separate process, so the command line options are covered too,
    // which the in-process runs above bypass by filling Settings directly.
    auto r = test::runRetraceBinary({"--headless", "--autoplay", "--check", "--seed", "8", "--refreshes", "20000"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace retrace
