// The autopilot: it starts games, plays them well enough to reach every part
// of the game, holds keys as a player would, is decided by the seed alone,
// and a recording of it is an ordinary script that replays the run.
#include <gtest/gtest.h>

#include <functional>

#include "tools/autoplay.hpp"
#include "cli/script.hpp"
#include "support/app_run.hpp"
#include "support/game_fixture.hpp"

namespace retrace {
namespace {

using test::TestGame;

// A whole program run on the headless machine with the autopilot at the keys.
struct AutoplayRun {
    explicit AutoplayRun(std::uint32_t seed, std::int64_t refreshes) : t(config(seed, refreshes)), pilot(t.game, t.machine) {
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

    auto replayed = test::runRetraceBinary({"--headless", "--input", dir.file("rec.txt"), "--refreshes", "12000",
                                            "--trace", dir.file("replayed.jsonl"), "--screenshot",
                                            "11999:" + dir.file("replayed.png")});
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
