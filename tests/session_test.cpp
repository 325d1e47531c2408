// SPDX-License-Identifier: GPL-2.0-or-later
// The run every host shares: where the machine's seed, clock and limit come
// from, the order of the observers of a refresh, the best-score rule, and a
// fatal error's wait coming after the captures are complete.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <algorithm>

#include "game/program.hpp"
#include "host/headless/headless_host.hpp"
#include "session/session.hpp"

namespace retrace {
namespace {

TEST(Session, TheSeedAndTheClockAreTheCommandLinesThenTheScriptsThenTheHosts) {
    InputScript script;
    script.seed = 7;
    script.clockHundredths = 100;
    struct Case {
        const char* name;
        bool headless, withScript;
        std::optional<std::uint32_t> seed;
        std::optional<std::int64_t> clock, refreshes;
        std::optional<std::uint32_t> wantSeed;
        std::optional<std::int64_t> wantClock;  // nothing: the local time of day
        bool endWhenScriptDone;
    };
    const Case cases[] = {
        {"headless, the script's", true, true, {}, {}, {}, 7, 100, true},
        {"the command line's over the script's", true, true, 9, 200, 50, 9, 200, false},
        {"headless, nothing given", true, false, {}, {}, 50, {}, 12LL * 60 * 60 * 100, false},
        {"in a window, nothing given", false, false, {}, {}, {}, {}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings s;
        s.headless = c.headless;
        s.seed = c.seed;
        s.clockHundredths = c.clock;
        s.refreshes = c.refreshes;
        const SessionSetup setup = sessionSetupFor(s, c.withScript ? std::optional(script) : std::nullopt);
        EXPECT_EQ(setup.machine.seed, c.wantSeed);
        if (c.wantClock) {
            EXPECT_EQ(setup.machine.startHundredths, *c.wantClock);
        } else {
            EXPECT_NEAR(double(setup.machine.startHundredths), double(localTimeOfDayHundredths()), 200.0);
        }
        EXPECT_EQ(setup.machine.refreshLimit, c.refreshes);
        EXPECT_EQ(setup.endWhenScriptDone, c.endWhenScriptDone);
    }
}

// A store that notes every game that ended.
class NotedBest final : public BestScoreStore {
public:
    std::int64_t best() const override { return best_; }
    void gameEnded(std::int64_t score) override {
        ended.push_back(score);
        best_ = std::max(best_, score);
    }
    std::vector<std::int64_t> ended;

private:
    std::int64_t best_ = 40;
};

// Two games of four refreshes each, the first ending with 120 points and
// the second with 30; the game-over flag stays up two refreshes.
void twoGames(Game& g) {
    GameState& s = g.s;
    for (const std::int32_t score : {120, 30}) {
        s.lives = 3;
        s.gameOver = 0;
        for (int i = 0; i < 4; ++i) g.machine.waitRetrace();
        s.score = score;
        s.lives = 0;
        s.gameOver = 1;
        for (int i = 0; i < 2; ++i) g.machine.waitRetrace();
    }
}

TEST(Session, AGameEndsWhenItsGameOverFlagRisesAndTheStoreKeepsTheBest) {
    Settings settings;
    settings.headless = true;
    Session session(sessionSetupFor(settings, std::nullopt));
    HeadlessHost host;
    NotedBest best;
    std::vector<std::pair<bool, std::int64_t>> shown;
    SessionParts parts;
    parts.best = &best;
    parts.showStatus = [&shown](bool attract, std::optional<std::int64_t> kept) {
        shown.emplace_back(attract, kept.value_or(-1));
    };
    EXPECT_EQ(session.play(host, std::move(parts), twoGames).status, EXIT_NORMAL);
    EXPECT_EQ(best.ended, (std::vector<std::int64_t>{120, 30})) << "once a game, at its end";
    ASSERT_EQ(shown.size(), 13u);
    EXPECT_EQ(shown[1], std::make_pair(false, std::int64_t(40)));  // in the first game
    EXPECT_EQ(shown[5], std::make_pair(true, std::int64_t(120)));  // over: the attract screen, the new best
}

// A capture that notes what it is asked to do.
class NotedCapture final : public Capture {
public:
    explicit NotedCapture(std::function<void(std::int64_t)> refreshed) : refreshed_(std::move(refreshed)) {}
    void onRefresh(std::int64_t refresh) override {
        if (refreshed_) refreshed_(refresh);
    }
    void finish() override { said.push_back("finished"); }
    void discard() override { said.push_back("discarded"); }
    std::vector<std::string> said;

private:
    std::function<void(std::int64_t)> refreshed_;
};

// The script's keys of a refresh reach the keyboard before the captures
// see it, and an end signal before both.
TEST(Session, TheInputOfARefreshComesBeforeItsCaptures) {
    InputScript script;
    ScriptEvent typed;
    typed.refresh = 2;
    typed.kind = ScriptEvent::Kind::Type;
    typed.key = *keyCodeByName("a");
    script.events.push_back(typed);
    Settings settings;
    settings.headless = true;
    settings.refreshes = 6;
    Session session(sessionSetupFor(settings, script));
    HeadlessHost host;
    std::vector<std::string> seen;
    SessionParts parts;
    Machine& machine = session.machine();
    parts.endSignalled = [&machine] { return machine.refresh() == 4; };
    NotedCapture capture([&seen, &machine](std::int64_t refresh) {
        seen.push_back(std::to_string(refresh) + (machine.keyboard().waiting() ? " key" : "") +
                       (machine.endRequested() ? " end" : ""));
    });
    parts.captures = &capture;
    auto readEveryKey = [](Game& g) {
        for (int i = 0; i < 5; ++i) {
            while (!g.machine.readKey().empty() && !g.machine.endRequested()) {}
            g.machine.waitRetrace();
        }
    };
    EXPECT_EQ(session.play(host, std::move(parts), readEveryKey).status, EXIT_NORMAL);
    EXPECT_EQ(seen, (std::vector<std::string>{"0", "1", "2 key", "3", "4 end", "5 end"}));
}

// A host that notes when it is asked to show the fatal error.
class NotingHost final : public Host {
public:
    explicit NotingHost(std::vector<std::string>& said) : said_(said) {}
    // What the captures had been asked when the error was shown.
    const NotedCapture* capture = nullptr;
    void beginRefresh(Machine&, std::int64_t) override {}
    void present(const Machine&) override {}
    void fatalErrorShown(const std::string& message) override {
        if (capture) said_.insert(said_.end(), capture->said.begin(), capture->said.end());
        said_.push_back("shown: " + message);
    }

private:
    std::vector<std::string>& said_;
};

TEST(Session, TheFatalErrorIsShownOnceEveryCaptureIsComplete) {
    Settings settings;
    settings.headless = true;
    Session session(sessionSetupFor(settings, std::nullopt));
    std::vector<std::string> said;
    NotingHost host(said);
    NotedCapture capture(nullptr);
    host.capture = &capture;
    SessionParts parts;
    parts.captures = &capture;
    auto fail = [](Game& g) {
        g.machine.setDisplayMode();
        g.machine.waitRetrace();
        g.machine.fatalError("Illegal function call", "putImage");
    };
    testing::internal::CaptureStderr();
    const RunEnd end = session.play(host, std::move(parts), fail);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string message = "Illegal function call in putImage\nHit any key to return to system";
    EXPECT_EQ(end.status, EXIT_FATAL);
    EXPECT_EQ(said, (std::vector<std::string>{"finished", "shown: " + message}));
    EXPECT_EQ(err, "\n" + message + "\n");
    EXPECT_FALSE(session.machine().inDisplayMode()) << "the display mode of before is set again";
}

}  // namespace
}  // namespace retrace

namespace retrace {
namespace {

// A host that holds the rewind from refresh `from` for `held` refreshes
// shown, and notes each refresh it shows with the game's state then.
class RewindingHost final : public Host {
public:
    RewindingHost(Session& session, std::int64_t from, int held) : session_(session), from_(from), held_(held) {}
    void beginRefresh(Machine&, std::int64_t refresh) override {
        if (refresh == from_ && !started_) {
            started_ = true;
            session_.holdRewind(true);
        } else if (started_ && held_ > 0 && --held_ == 0) {
            session_.holdRewind(false);
        }
    }
    void present(const Machine& machine) override {
        const GameState& s = session_.game().s;
        shown.emplace_back(machine.refresh(),
                           std::string(reinterpret_cast<const char*>(&s), sizeof s) +
                               std::string(reinterpret_cast<const char*>(machine.screen()), SCREEN_BYTES));
    }
    std::vector<std::pair<std::int64_t, std::string>> shown;

private:
    Session& session_;
    std::int64_t from_;
    int held_;
    bool started_ = false;
};

SessionSetup autopilotRun(std::int64_t refreshes) {
    SessionSetup setup;
    setup.machine.seed = 4;
    setup.machine.refreshLimit = refreshes;
    setup.autoplay = true;
    return setup;
}

// Held, the rewind shows one refresh further back at each refresh shown,
// each as it was the first time, says how far back it is, and keeps the
// sound silent; let go, play goes on from there as it went before.
TEST(Session, TheRewindHeldGoesBackARefreshPerRefreshShownAndPlayGoesOnAsBefore) {
    Session plain(autopilotRun(2500));
    RewindingHost plainHost(plain, -1, 0);
    plain.play(plainHost, {}, runProgram);
    ASSERT_EQ(plainHost.shown.size(), 2500u);

    Session session(autopilotRun(2500));
    RewindingHost host(session, 1800, 300);
    std::vector<std::string> said;
    std::vector<bool> rewinding;
    SessionParts parts;
    parts.say = [&said](const std::string& text) { said.push_back(text); };
    parts.rewinding = [&rewinding](bool on) { rewinding.push_back(on); };
    ASSERT_EQ(session.play(host, std::move(parts), runProgram).status, EXIT_NORMAL);

    std::vector<std::int64_t> expected;
    for (std::int64_t r = 0; r <= 1800; ++r) expected.push_back(r);
    for (std::int64_t r = 1799; r >= 1500; --r) expected.push_back(r);
    for (std::int64_t r = 1501; r < 2500; ++r) expected.push_back(r);
    std::vector<std::int64_t> refreshes;
    for (const auto& [r, frame] : host.shown) refreshes.push_back(r);
    ASSERT_EQ(refreshes, expected);
    for (const auto& [r, frame] : host.shown)
        ASSERT_TRUE(frame == plainHost.shown[std::size_t(r)].second) << "refresh " << r << " is not as it was";
    EXPECT_EQ(rewinding, (std::vector<bool>{true, false}));
    ASSERT_GE(said.size(), 2u);
    EXPECT_EQ(said.front(), "Rewinding \u2014 0.0 s back");
    EXPECT_EQ(std::count(said.begin(), said.end(), "This game is assisted: its score will not be kept as the best"), 1);
    EXPECT_NE(std::find(said.begin(), said.end(), "Rewinding \u2014 4.3 s back"), said.end());
}

// Held longer than the rewind window reaches, it stands at the furthest
// refresh and says so.
TEST(Session, TheRewindStopsWhereItsWindowEnds) {
    SessionSetup setup = autopilotRun(3000);
    setup.rewindRefreshes = 140;
    Session session(std::move(setup));
    RewindingHost host(session, 2000, 400);
    std::vector<std::string> said;
    SessionParts parts;
    parts.say = [&said](const std::string& text) { said.push_back(text); };
    ASSERT_EQ(session.play(host, std::move(parts), runProgram).status, EXIT_NORMAL);
    std::int64_t lowest = 1 << 30;
    for (std::size_t i = 2001; i < host.shown.size(); ++i) lowest = std::min(lowest, host.shown[i].first);
    EXPECT_GE(lowest, 2000 - 1 - 140);
    EXPECT_LE(lowest, 2000 - 1 - 100);
    EXPECT_NE(said.back().find("as far as it goes"), std::string::npos) << said.back();
}

}  // namespace
}  // namespace retrace

namespace retrace {
namespace {

// With a rewind speed, each refresh shown goes that many back, each as it
// was the first time, and stops where the window ends.
TEST(Session, TheRewindSpeedGoesThatManyRefreshesBackPerRefreshShown) {
    Session plain(autopilotRun(2500));
    RewindingHost plainHost(plain, -1, 0);
    plain.play(plainHost, {}, runProgram);

    SessionSetup setup = autopilotRun(2500);
    setup.rewindSpeed = 4;
    setup.rewindRefreshes = 1000;
    Session session(std::move(setup));
    RewindingHost host(session, 1800, 300);
    ASSERT_EQ(session.play(host, {}, runProgram).status, EXIT_NORMAL);
    std::vector<std::int64_t> refreshes;
    for (const auto& [r, frame] : host.shown) {
        refreshes.push_back(r);
        ASSERT_TRUE(frame == plainHost.shown[std::size_t(r)].second) << "refresh " << r << " is not as it was";
    }
    ASSERT_GT(refreshes.size(), 1900u);
    EXPECT_EQ(refreshes[1800], 1800);
    for (std::size_t i = 1801; i < 1801 + 240; ++i) ASSERT_EQ(refreshes[i], refreshes[i - 1] - 4) << i;
    const std::int64_t lowest = *std::min_element(refreshes.begin() + 1800, refreshes.end());
    EXPECT_GE(lowest, 1799 - 1000) << "as far as the window goes (its first keyframe)";
    EXPECT_LE(lowest, 1799 - 1000 + 70);
}

}  // namespace
}  // namespace retrace
