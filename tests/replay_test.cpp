// SPDX-License-Identifier: GPL-2.0-or-later
// The replay viewer as every host has it: a recording watched at any
// speed, seeked back, on and to its start, shows each refresh as the
// recording played it; taken over, it plays on as a new, assisted time
// line that replays to the same end; it holds at its end, also where its
// game quit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "game/program.hpp"
#include "graphics/display.hpp"
#include "graphics/raster.hpp"
#include "session/session.hpp"

namespace retrace {
namespace {

// The game's state and the screen, as a refresh shows them.
std::string frameOf(Session& session, const Machine& machine) {
    const GameState& s = session.game().s;
    return std::string(reinterpret_cast<const char*>(&s), sizeof s) +
           std::string(reinterpret_cast<const char*>(machine.screen()), SCREEN_BYTES);
}

// A host that does what it is told at the n-th refresh it begins (counting
// from 1), ends the run at the last one, and notes each refresh it shows.
class ViewingHost final : public Host {
public:
    ViewingHost(Session& session, std::int64_t last) : session_(session), last_(last) {}
    void beginRefresh(Machine& machine, std::int64_t) override {
        ++begun_;
        if (auto it = acts.find(begun_); it != acts.end()) it->second();
        if (begun_ == last_) machine.requestEnd();
    }
    void present(const Machine& machine) override { shown.emplace_back(machine.refresh(), frameOf(session_, machine)); }
    std::map<std::int64_t, std::function<void()>> acts;
    std::vector<std::pair<std::int64_t, std::string>> shown;

private:
    Session& session_;
    std::int64_t last_;
    std::int64_t begun_ = 0;
};

struct Played {
    InputScript recording;
    std::vector<std::string> frames;  // by refresh
};

// An autopilot's game of `refreshes` refreshes, its recording and each refresh's frame.
Played autopilotGame(std::int64_t refreshes) {
    SessionSetup setup;
    setup.machine.seed = 5;
    setup.machine.refreshLimit = refreshes;
    setup.autoplay = true;
    Session session(std::move(setup));
    ViewingHost host(session, -1);
    session.play(host, {}, runProgram);
    Played p;
    for (auto& [r, frame] : host.shown) p.frames.push_back(std::move(frame));
    p.recording.seed = 5;
    p.recording.events = session.timeline()->events();
    return p;
}

SessionSetup watching(InputScript recording) {
    SessionSetup setup;
    setup.machine.seed = recording.seed;
    setup.script = std::move(recording);
    setup.replay = true;
    return setup;
}

TEST(Replay, AtAnySpeedAndThroughEverySeekEachRefreshShowsAsTheRecordingPlayedIt) {
    const Played game = autopilotGame(4000);
    Session session(watching(game.recording));
    ViewingHost host(session, 750);
    // Each seek: the refresh it was asked at, and the next one shown.
    std::vector<std::pair<std::int64_t, std::size_t>> seekedFrom;
    auto seek = [&](std::int64_t by) {
        return [&, by] {
            seekedFrom.emplace_back(session.machine().refresh(), host.shown.size());
            session.askSeek(by);
        };
    };
    host.acts[100] = [&] { session.setSpeed(4); };
    host.acts[400] = seek(-700);
    host.acts[450] = seek(1500);
    host.acts[500] = [&] {
        seekedFrom.emplace_back(session.machine().refresh(), host.shown.size());
        session.askSeekStart();
    };
    host.acts[550] = [&] { session.setSpeed(8); };
    host.acts[600] = [&] { session.setSpeed(1); };
    host.acts[650] = seek(-1);
    ASSERT_EQ(session.play(host, {}, runProgram).status, EXIT_NORMAL);
    ASSERT_GT(host.shown.size(), 600u);
    for (const auto& [r, frame] : host.shown) {
        ASSERT_LT(r, std::int64_t(game.frames.size()));
        ASSERT_TRUE(frame == game.frames[std::size_t(r)]) << "refresh " << r << " is not as the recording played it";
    }
    // Where each seek landed: by its refreshes from the one before it was asked at.
    ASSERT_EQ(seekedFrom.size(), 4u);
    auto landed = [&](std::size_t i) { return host.shown.at(seekedFrom[i].second).first; };
    EXPECT_EQ(landed(0), seekedFrom[0].first - 1 - 700);
    EXPECT_EQ(landed(1), seekedFrom[1].first - 1 + 1500);
    EXPECT_EQ(landed(2), 0);
    EXPECT_EQ(landed(3), seekedFrom[3].first - 2);
    // At 4× one refresh of four is shown.
    EXPECT_EQ(host.shown[150].first - host.shown[149].first, 4);
    EXPECT_FALSE(session.timeline()->header().assisted) << "watching helps no game";
}

TEST(Replay, TakenOverItPlaysOnAsANewAssistedTimeLineThatReplaysToTheSameEnd) {
    const Played game = autopilotGame(3000);
    Session session(watching(game.recording));
    ViewingHost host(session, 1500);
    std::int64_t at = -1;
    // The player takes over and plays: fire held, then let go.
    host.acts[1000] = [&] {
        at = session.machine().refresh();
        session.takeOver();
        session.machine().keyboard().setShiftState(0x01);
    };
    host.acts[1100] = [&] { session.machine().keyboard().setShiftState(0); };
    std::vector<std::string> said;
    SessionParts parts;
    parts.say = [&said](const std::string& text) { said.push_back(text); };
    ASSERT_EQ(session.play(host, std::move(parts), runProgram).status, EXIT_NORMAL);

    const std::vector<ScriptEvent>& events = session.timeline()->events();
    std::vector<ScriptEvent> before, expected;
    for (const ScriptEvent& e : game.recording.events)
        if (e.refresh < at) expected.push_back(e);
    for (const ScriptEvent& e : events)
        if (e.refresh < at) before.push_back(e);
    EXPECT_EQ(formatRecording({}, before), formatRecording({}, expected)) << "the recording up to the take-over";
    ASSERT_LT(before.size(), events.size());
    EXPECT_EQ(events[before.size()].kind, ScriptEvent::Kind::Assisted);
    EXPECT_EQ(events[before.size()].refresh, at);
    EXPECT_TRUE(session.timeline()->header().assisted);
    EXPECT_EQ(std::count(said.begin(), said.end(), "This game is assisted: its score will not be kept as the best"), 1);
    // The rest of the recording is gone: nothing of it is played after the take-over.
    for (const ScriptEvent& e : events) {
        if (e.refresh > at && e.refresh < at + 100) {
            EXPECT_TRUE(e.kind != ScriptEvent::Kind::Hold || e.shiftState == 0x01) << "refresh " << e.refresh;
        }
    }

    // The new time line, played as a script, shows what the window showed.
    SessionSetup again;
    again.machine.seed = 5;
    InputScript script;
    script.seed = 5;
    script.events = events;
    again.script = std::move(script);
    again.machine.refreshLimit = host.shown.back().first + 1;
    Session replayed(std::move(again));
    ViewingHost replayHost(replayed, -1);
    replayed.play(replayHost, {}, runProgram);
    ASSERT_EQ(replayHost.shown.size(), host.shown.size());
    for (std::size_t i = 0; i < host.shown.size(); ++i)
        ASSERT_TRUE(replayHost.shown[i].second == host.shown[i].second) << "refresh " << host.shown[i].first;
}

// The keyframes a seek back leaves ahead are the recording's: taken over,
// a rewind past them lands in the new time line, not in the recording's.
TEST(Replay, TakenOverAfterASeekBackARewindGoesBackInTheNewTimeLine) {
    const Played game = autopilotGame(3000);
    Session session(watching(game.recording));
    ViewingHost host(session, 3000);
    std::size_t takenAt = 0;
    host.acts[1500] = [&] { session.askSeek(-1000); };
    host.acts[1600] = [&] {
        takenAt = host.shown.size();
        session.takeOver();
        session.machine().keyboard().setShiftState(0x04);  // Ctrl held: the cannon goes left
    };
    host.acts[2000] = [&] { session.machine().keyboard().setShiftState(0); };
    host.acts[2600] = [&] { session.holdRewind(true); };
    host.acts[2900] = [&] { session.holdRewind(false); };
    ASSERT_EQ(session.play(host, {}, runProgram).status, EXIT_NORMAL);

    SessionSetup again;
    again.machine.seed = 5;
    InputScript script;
    script.seed = 5;
    script.events = session.timeline()->events();
    std::erase_if(script.events, [](const ScriptEvent& e) { return e.kind == ScriptEvent::Kind::End; });
    again.script = std::move(script);
    std::int64_t highest = 0;
    for (const auto& [r, frame] : host.shown) highest = std::max(highest, r);
    again.machine.refreshLimit = highest + 1;
    Session replayed(std::move(again));
    ViewingHost replayHost(replayed, -1);
    replayed.play(replayHost, {}, runProgram);
    ASSERT_GT(takenAt, 0u);
    for (std::size_t i = takenAt; i < host.shown.size(); ++i) {
        const auto& [r, frame] = host.shown[i];
        ASSERT_LT(r, std::int64_t(replayHost.shown.size()));
        ASSERT_TRUE(frame == replayHost.shown[std::size_t(r)].second)
            << "refresh " << r << " is not the new time line's";
    }
}

TEST(Replay, ItHoldsAtItsEndAndWhereItsGameQuit) {
    const Played game = autopilotGame(1500);
    struct Case {
        const char* what;
        ScriptEvent::Kind kind;
        std::int64_t at;
    };
    for (const Case& c : {Case{"its run's end", ScriptEvent::Kind::End, 1200},
                          Case{"its game quitting", ScriptEvent::Kind::Type, 1200}}) {
        SCOPED_TRACE(c.what);
        InputScript recording = game.recording;
        std::erase_if(recording.events, [&](const ScriptEvent& e) { return e.refresh >= c.at; });
        ScriptEvent last;
        last.refresh = c.at;
        last.kind = c.kind;
        last.key = *keyCodeByName("esc");
        recording.events.push_back(last);
        Session session(watching(recording));
        ViewingHost host(session, 1600);
        // The window pauses there; this host ends the run.
        int ended = 0;
        SessionParts parts;
        parts.replayEnded = [&] {
            ++ended;
            session.machine().requestEnd();
        };
        ASSERT_EQ(session.play(host, std::move(parts), runProgram).status, EXIT_NORMAL);
        EXPECT_GE(ended, 1);
        std::int64_t highest = 0;
        for (const auto& [r, frame] : host.shown) highest = std::max(highest, r);
        EXPECT_LE(highest, c.at + 5) << "nothing runs long past the end";
        EXPECT_GE(highest, c.at - 1);
    }
}

}  // namespace
}  // namespace retrace

namespace retrace {
namespace {

// The game stopped by its fatal error (an image put off the screen).
void putOffTheScreen(Game& g) {
    startUp(g);
    for (int i = 0; i < 40; ++i) waitRetrace(g);
    putBlock(g.machine, 310, 100, g.sprites.cannonImage, 0);
}

// A host that, while the fatal error's message waits for a key, takes a
// snapshot of the machine and the game (or not).
class FatalWaitHost final : public Host {
public:
    FatalWaitHost(Session& session, bool take) : session_(session), take_(take) {}
    void beginRefresh(Machine&, std::int64_t) override {}
    void present(const Machine&) override {}
    void fatalErrorShown(const std::string&) override {
        if (!take_) return;
        machine = session_.machine().state();
        game = session_.game().snapshot();
    }
    std::optional<MachineState> machine;
    std::optional<GameSnapshot> game;

private:
    Session& session_;
    bool take_;
};

// A snapshot taken during the fatal error's wait changes nothing of how
// the run ends, and puts back the stopped game as it stood.
TEST(Replay, ASnapshotDuringTheFatalErrorsWaitChangesNothingAndHoldsTheStoppedGame) {
    RunEnd ends[2];
    MachineState after[2];
    std::optional<MachineState> taken;
    std::optional<GameSnapshot> takenGame;
    for (int take = 0; take < 2; ++take) {
        SessionSetup setup;
        setup.machine.seed = 3;
        Session session(std::move(setup));
        FatalWaitHost host(session, take == 1);
        testing::internal::CaptureStderr();
        ends[take] = session.play(host, {}, putOffTheScreen);
        testing::internal::GetCapturedStderr();
        after[take] = session.machine().state();
        if (take) {
            taken = host.machine;
            takenGame = host.game;
        }
    }
    EXPECT_EQ(ends[0].status, EXIT_FATAL);
    EXPECT_EQ(ends[1].status, ends[0].status);
    EXPECT_EQ(ends[1].problem, ends[0].problem);
    EXPECT_TRUE(after[1] == after[0]);
    ASSERT_TRUE(taken && takenGame);

    // Put back into a fresh run, it stands as the wait found it.
    Machine fresh;
    Game game(fresh);
    fresh.restore(*taken);
    game.restore(*takenGame);
    EXPECT_TRUE(fresh.state() == *taken);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(fresh.screen()), SCREEN_BYTES),
              std::string(reinterpret_cast<const char*>(taken->screen.data()), SCREEN_BYTES));
    EXPECT_EQ(std::memcmp(&game.s, &takenGame->s, sizeof game.s), 0);
    EXPECT_EQ(fresh.refresh(), 40);
}

}  // namespace
}  // namespace retrace
