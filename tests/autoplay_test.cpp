// SPDX-License-Identifier: GPL-2.0-or-later
// The autopilot: it starts games, plays them well enough to reach every part
// of the game, holds keys as a player would, is decided by the seed alone,
// and a recording of it is an ordinary script that replays the run.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "cli/script.hpp"
#include "game/cannon.hpp"
#include "support/app_run.hpp"
#include "support/game_fixture.hpp"
#include "support/waves_support.hpp"
#include "tools/autoplay.hpp"

namespace retrace {
namespace {

using test::TestGame;

// A whole program run on the headless machine with the autopilot at the keys.
struct AutoplayRun {
    explicit AutoplayRun(std::uint32_t seed, std::int64_t refreshes)
        : t(config(seed, refreshes)), pilot(t.game, t.machine) {
        t.machine.addRefreshObserver([this](std::int64_t refresh) {
            std::uint8_t before = t.machine.keyboard().shiftState();
            int typedBefore = t.machine.keyboard().waiting();
            pilot.onRefresh(refresh);
            tally.observe(t.game.s);
            if (onRefresh) onRefresh(refresh, before, typedBefore);
        });
    }
    static MachineConfig config(std::uint32_t seed, std::int64_t refreshes) {
        MachineConfig c;
        c.seed = seed;
        c.refreshLimit = refreshes;
        return c;
    }
    void run() { runProgram(t.game); }

    TestGame t;
    Autopilot pilot;
    PlayTally tally;
    std::function<void(std::int64_t, std::uint8_t, int)> onRefresh;
};

TEST(Autoplay, PlaysWellEnoughToReachEveryPartOfTheGame) {
    // About 24 minutes of play.
    AutoplayRun run(7, 100'000);
    run.run();
    const PlayTally& tally = run.tally;
    EXPECT_GE(tally.gamesStarted, 1);
    EXPECT_GE(tally.wavesCleared, 5);
    EXPECT_GE(tally.shipsHit, 1);
    EXPECT_GE(tally.extraLives, 1);
    EXPECT_GE(tally.highestWave, 5);  // the waves without shields
    EXPECT_GT(tally.bestScore, 1000);
}

TEST(Autoplay, StartsAGameAboutASecondAfterTheAttractScreenAndAgainAfterEachGameOver) {
    AutoplayRun run(3, 400'000);
    std::int64_t firstGame = -1;
    std::vector<std::int64_t> gameOvers, starts;
    bool inGame = false;
    run.onRefresh = [&](std::int64_t refresh, std::uint8_t, int) {
        const GameState& s = run.t.game.s;
        bool running = s.lives != 0 && !s.gameOver;
        if (running && !inGame) {
            if (firstGame < 0) firstGame = refresh;
            starts.push_back(refresh);
        }
        if (!running && inGame) gameOvers.push_back(refresh);
        inGame = running;
    };
    run.run();
    // Start-up and the attract screen, then a key after 70 refreshes.
    EXPECT_GE(firstGame, Autopilot::ATTRACT_DELAY);
    EXPECT_LT(firstGame, Autopilot::ATTRACT_DELAY + 10);
    ASSERT_GE(gameOvers.size(), 2u) << "the autopilot lost fewer than two games in 400 000 refreshes";
    for (std::size_t i = 0; i + 1 < starts.size() && i < gameOvers.size(); ++i) {
        // "GAME OVER" letter by letter and 3 s (305 refreshes), then at most
        // a second and a half until the typed key is read.
        std::int64_t gap = starts[i + 1] - gameOvers[i];
        EXPECT_GT(gap, 300) << "game " << i + 1;
        EXPECT_LT(gap, 305 + 110) << "game " << i + 1;
    }
}

TEST(Autoplay, HoldsOnlyTheCannonKeysAndEveryPressFires) {
    AutoplayRun run(11, 30'000);
    int presses = 0, shots = 0;
    std::uint8_t last = 0;
    std::int16_t firedBefore = 0;
    run.onRefresh = [&](std::int64_t refresh, std::uint8_t, int) {
        const GameState& s = run.t.game.s;
        // The tick of the refresh before pressed fire: it must have fired.
        if (last & SHIFT_BIT_RIGHT) shots += s.shotsFired == firedBefore + 1;
        std::uint8_t now = run.t.machine.keyboard().shiftState();
        EXPECT_EQ(now & ~(SHIFT_BIT_RIGHT | SHIFT_BIT_CTRL | SHIFT_BIT_ALT), 0) << "refresh " << refresh;
        EXPECT_NE(now & (SHIFT_BIT_CTRL | SHIFT_BIT_ALT), SHIFT_BIT_CTRL | SHIFT_BIT_ALT) << "refresh " << refresh;
        // A shot needs the key up on one tick and down on the next: the
        // autopilot never holds fire for two refreshes in a row.
        if ((now & SHIFT_BIT_RIGHT) && (last & SHIFT_BIT_RIGHT)) ADD_FAILURE() << "fire held at refresh " << refresh;
        presses += (now & SHIFT_BIT_RIGHT) != 0;
        firedBefore = s.shotsFired;
        last = now;
    };
    run.run();
    EXPECT_GT(presses, 50);
    // Presses come only when a shot can leave.
    EXPECT_EQ(shots, presses);
}

// The autopilot aims up a column that a shot can rise through: a shield pixel
// on a row the shot's tip tests (every third row up from 177, within the
// shields' band 156..171) turns it to another of the alien's columns; one on
// a row the shot steps over, or outside the band, does not.
TEST(Autoplay, AimsUpAColumnClearOfTheShieldRowsTheShotTests) {
    struct Case {
        const char* what;
        int row;  // of the shield pixel in the cannon's middle column; -1 for none
        bool turns;
    };
    const Case cases[] = {
        {"no shield pixel", -1, false},
        {"the band's lowest tested row", 171, true},
        {"the band's top row, tested", 156, true},
        {"a row in the band the shot steps over", 163, false},
        {"a tested row below the band", 174, false},
    };
    for (const Case& c : cases) {
        auto t = test::startedPlay();
        Game& g = t->game;
        GameState& s = g.s;
        const GameConstants& k = g.k;
        // A lone alien standing still high up, the cannon under its middle
        // column, no bombs, and nothing on the screen between them but the pixel.
        for (int i = 1; i <= ALIEN_COUNT; ++i) s.alienAlive[std::size_t(i)] = 0;
        s.alienAlive[1] = -1;
        s.aliensLeft = 1;
        s.alienX[1] = 100;
        s.alienY[1] = 60;
        s.marchStepX = 0;
        s.bombLimit = 0;
        s.cannonX = std::int16_t(s.alienX[1] + k.ALIEN_WIDTH / 2 - cannonMiddle(k));
        std::uint8_t* screen = t->machine.screen();
        for (int y = k.SHIELD_TOP - k.ALIEN_HEIGHT; y < s.cannonY; ++y)
            for (int x = 0; x < SCREEN_WIDTH; ++x) screen[y * SCREEN_WIDTH + x] = std::uint8_t(k.COLOR_BACKGROUND);
        if (c.row >= 0) screen[c.row * SCREEN_WIDTH + s.cannonX + cannonMiddle(k)] = std::uint8_t(k.COLOR_SHIELD);

        Autopilot pilot(g, t->machine);
        pilot.onRefresh(0);
        const bool turns = (t->machine.keyboard().shiftState() & (SHIFT_BIT_CTRL | SHIFT_BIT_ALT)) != 0;
        EXPECT_EQ(turns, c.turns) << c.what;
    }
}

// The march the autopilot predicts is the game's: every move it predicted at
// a refresh, for the ticks that ran before an alien was shot or the cannon
// lost, is the move the game made. With the cannon's range moved, the
// formation starts and turns elsewhere, and the prediction follows.
struct CannonRange {
    const char* name;
    std::int16_t minX, maxX;
};

void PrintTo(const CannonRange& r, std::ostream* os) { *os << r.name << " " << r.minX << ".." << r.maxX; }

class AutoplayMarch : public ::testing::TestWithParam<CannonRange> {};

TEST_P(AutoplayMarch, IsTheMarchTheGameMakes) {
    TestGame t(AutoplayRun::config(5, 15'000));
    Game& g = t.game;
    Autopilot pilot(g, t.machine);
    std::map<std::int64_t, std::vector<Autopilot::MarchTick>> due;  // predicted moves by the refresh that shows them
    std::int16_t aliensLeft = -1, shipClock = -1;
    std::array<std::int16_t, ALIEN_COUNT + 1> lastY{};
    long checked = 0, stepsDown = 0;
    bool failed = false;
    t.machine.addRefreshObserver([&](std::int64_t refresh) {
        const GameState& s = g.s;
        // The ship clock counts the ticks (from 1 again after a ship): none ran during a pause.
        if (s.shipClock != std::int16_t(shipClock + 1) && s.shipClock != 1) due.clear();
        for (const Autopilot::MarchTick& m : due[refresh]) {
            if (failed) break;
            ++checked;
            failed = s.marchIndex != m.dropper || (m.moved && (s.alienX[m.moved] != m.x || s.alienY[m.moved] != m.y));
            if (failed)
                ADD_FAILURE() << "refresh " << refresh << ": predicted alien " << m.moved << " at (" << m.x << ", "
                              << m.y << "), then " << m.dropper << "; the game moved " << s.marchIndex << " to ("
                              << s.alienX[s.marchIndex] << ", " << s.alienY[s.marchIndex] << ")";
            if (m.moved) stepsDown += s.alienY[m.moved] != lastY[m.moved];
        }
        due.erase(refresh);
        // An alien shot or the cannon lost changes the march from here on.
        if (s.aliensLeft != aliensLeft || s.cannonHit) due.clear();
        aliensLeft = s.aliensLeft;
        shipClock = s.shipClock;
        lastY = s.alienY;
        pilot.onRefresh(refresh);
        if (pilot.predictedAt() == refresh)
            for (int tick = 1; tick <= Autopilot::MARCH_AHEAD; ++tick)
                due[refresh + tick].push_back(pilot.predicted(tick));
    });
    startUp(g);
    g.k.CANNON_MIN_X = GetParam().minX;
    g.k.CANNON_MAX_X = GetParam().maxX;
    runMainLoop(g);
    EXPECT_GT(checked, 100'000);
    EXPECT_GT(stepsDown, 1'000) << "the formation never stepped down where it was predicted to";
}

INSTANTIATE_TEST_SUITE_P(Ranges, AutoplayMarch,
                         ::testing::Values(CannonRange{"Today", 50, 255}, CannonRange{"Narrowed", 70, 235}),
                         [](const ::testing::TestParamInfo<CannonRange>& info) { return info.param.name; });

TEST(Autoplay, IsDecidedByTheSeedAlone) {
    auto finalState = [](std::uint32_t seed) {
        AutoplayRun run(seed, 20'000);
        run.run();
        return run.t.game.s;
    };
    GameState a = finalState(21), b = finalState(21), c = finalState(22);
    EXPECT_EQ(a.score, b.score);
    EXPECT_EQ(a.alienAlive, b.alienAlive);
    EXPECT_EQ(a.alienX, b.alienX);
    EXPECT_EQ(a.cannonX, b.cannonX);
    EXPECT_EQ(a.shotsFired, b.shotsFired);
    EXPECT_TRUE(a.score != c.score || a.alienAlive != c.alienAlive || a.cannonX != c.cannonX)
        << "two seeds played the same game";
}

// Through the binary: --record of an autoplay run replays as an ordinary script.
TEST(AutoplayBinary, RecordingReplaysTheRunExactly) {
    test::TempDir dir;
    auto played = test::runRetraceBinary({"--headless", "--autoplay", "--seed", "99", "--refreshes", "12000",
                                          "--record", dir.file("rec.txt"), "--trace", dir.file("played.jsonl"),
                                          "--screenshot", "11999:" + dir.file("played.png")});
    ASSERT_EQ(played.status, 0) << played.err;
    std::string script = test::readFile(dir.file("rec.txt"));
    EXPECT_NE(script.find("seed 99"), std::string::npos);
    EXPECT_NE(script.find(" type space"), std::string::npos);
    EXPECT_NE(script.find(" hold rshift"), std::string::npos);
    // It is a script like any other.
    EXPECT_NO_THROW(parseScript(script, "rec.txt"));

    auto replayed =
        test::runRetraceBinary({"--headless", "--input", dir.file("rec.txt"), "--refreshes", "12000", "--trace",
                                dir.file("replayed.jsonl"), "--screenshot", "11999:" + dir.file("replayed.png")});
    ASSERT_EQ(replayed.status, 0) << replayed.err;
    std::string a = test::readFile(dir.file("played.jsonl")), b = test::readFile(dir.file("replayed.jsonl"));
    EXPECT_EQ(a.size(), b.size());
    EXPECT_TRUE(a == b) << "the replay's trace differs from the autoplay run's";
    EXPECT_TRUE(test::readFile(dir.file("played.png")) == test::readFile(dir.file("replayed.png")));
}

TEST(AutoplayBinary, RefusesAScriptBeside) {
    test::TempDir dir;
    test::writeFile(dir.file("keys.txt"), "0 type esc\n");
    auto r = test::runRetraceBinary({"--headless", "--autoplay", "--input", dir.file("keys.txt")});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--autoplay and --input both give the keys"), std::string::npos) << r.err;
}

TEST(AutoplayBinary, HeadlessNeedsARefreshLimitSinceTheAutopilotNeverQuits) {
    auto r = test::runRetraceBinary({"--headless", "--autoplay"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--refreshes"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace retrace
