// SPDX-License-Identifier: GPL-2.0-or-later
// Going back in time, end to end: a script that rewinds or loads a state
// and then plays the same keys gives the run without the abandoned branch;
// the recording holds the time line as played; state files that are not
// whole are refused and touch nothing; a state of another build loads by
// re-running its recording; --verify tells the games of a recording; an
// assisted game is not kept as the best; HIGH starts from a header's.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/app_run.hpp"

namespace retrace {
namespace {

const std::string GAME = std::string(RETRACE_TEST_DATA) + "/games/clear.txt";

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool isEvent(const std::string& line) { return !line.empty() && line[0] >= '0' && line[0] <= '9'; }
long refreshOf(const std::string& line) { return std::stol(line); }

// The game's script with `inserted` lines put in: its events before
// refresh `before`, the inserted ones, then its events from `from` on.
std::string withBranch(long before, const std::vector<std::string>& inserted, long from) {
    std::string out;
    std::vector<std::string> events;
    for (const auto& line : linesOf(test::readFile(GAME))) {
        if (!isEvent(line)) out += line + "\n";
        else events.push_back(line);
    }
    for (const auto& e : events)
        if (refreshOf(e) < before) out += e + "\n";
    for (const auto& e : inserted) out += e + "\n";
    for (const auto& e : events)
        if (refreshOf(e) >= from) out += e + "\n";
    return out;
}

// A recording's events but its header, seed and clock lines, comments and marks.
std::vector<std::string> keysOf(const std::string& recording) {
    std::vector<std::string> keys;
    for (const auto& line : linesOf(recording))
        if (isEvent(line) && line.find(" assisted") == std::string::npos) keys.push_back(line);
    return keys;
}

struct Played {
    test::RunResult run;
    std::string trace, recording;
};

struct Travel : ::testing::Test {
    test::TempDir dir;
    std::vector<std::string> env{"XDG_DATA_HOME=" + dir.file("data"), "HOME=" + dir.path().string()};

    Played play(const std::string& name, const std::string& script, std::vector<std::string> more = {}) {
        test::writeFile(dir.file(name + ".txt"), script);
        std::vector<std::string> args{"--headless", "--no-config",
                                      "--input",    dir.file(name + ".txt"),
                                      "--trace",    dir.file(name + ".jsonl"),
                                      "--record",   dir.file(name + ".rec")};
        args.insert(args.end(), more.begin(), more.end());
        Played p{test::runRetraceBinary(args, env), "", ""};
        p.trace = test::readFile(dir.file(name + ".jsonl"));
        p.recording = test::readFile(dir.file(name + ".rec"));
        return p;
    }
    std::string replayTrace(const std::string& recordingPath) {
        auto r = test::runRetraceBinary(
            {"--headless", "--no-config", "--input", recordingPath, "--trace", dir.file("replay.jsonl")}, env);
        EXPECT_EQ(r.status, 0) << r.err;
        return test::readFile(dir.file("replay.jsonl"));
    }
    std::string stateFile(const std::string& name) { return dir.file("data/retrace/states/" + name + ".state"); }
};

// Each script goes back in time over a branch of other keys, then plays the
// game's own keys from where it went back to.
TEST_F(Travel, GoingBackAndPlayingTheSameKeysGivesTheRunWithoutTheAbandonedBranch) {
    const Played plain = play("plain", test::readFile(GAME));
    ASSERT_EQ(plain.run.status, 0) << plain.run.err;
    EXPECT_NE(plain.recording.find("assisted no \n"), std::string::npos) << plain.recording;
    struct Case {
        const char* name;
        std::string script;
    } cases[] = {
        {"rewind", withBranch(1000, {"1000 hold ctrl", "1100 type a", "1150 rewind 350"}, 800)},
        {"a rewind to refresh 0", withBranch(200, {"200 hold ctrl", "300 rewind 300"}, 0)},
        {"two rewinds",
         withBranch(3000, {"3000 hold alt", "3100 rewind 50", "3050 hold ctrl", "3200 rewind 200"}, 3000)},
        {"save and load",
         withBranch(1200, {"1200 save-state one", "1300 hold ctrl", "1500 type a", "1600 load-state one"}, 1200)},
        {"a rewind over a saved state",
         withBranch(2000, {"2000 save-state two", "2100 hold rshift", "2200 rewind 150", "2150 load-state two"}, 2000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Played p = play("travel", c.script);
        ASSERT_EQ(p.run.status, 0) << p.run.err;
        EXPECT_EQ(p.run.err, "");
        EXPECT_TRUE(p.trace == plain.trace) << "the trace holds the abandoned branch or goes another way";
        EXPECT_EQ(keysOf(p.recording), keysOf(plain.recording));
        EXPECT_EQ(linesOf(p.recording)[0].find("recording 1 program "), 0u);
        EXPECT_NE(linesOf(p.recording)[0].find(" assisted yes"), std::string::npos) << p.recording;
        EXPECT_TRUE(std::regex_search(p.recording, std::regex("\n[0-9]+ assisted\n"))) << p.recording;
        EXPECT_TRUE(replayTrace(dir.file("travel.rec")) == plain.trace) << "the recording replays another way";
    }
}

// Into a pipe nothing can be taken back: the recording holds the rewind
// itself, so that it still replays to the same end.
TEST_F(Travel, ARecordingIntoAPipeKeepsItsRewindsAndReplaysToTheSameEnd) {
    const Played plain = play("plain", test::readFile(GAME));
    test::writeFile(dir.file("travel.txt"), withBranch(1000, {"1000 hold ctrl", "1150 rewind 350"}, 800));
    test::Launch launch;
    launch.args = {"--headless", "--no-config", "--input", dir.file("travel.txt"), "--record", "/dev/stdout"};
    launch.environment = env;
    launch.stdoutToPipe = true;
    test::RunningBinary child(launch);
    std::string recording;
    char buffer[4096];
    for (ssize_t n; (n = read(child.stdoutPipe(), buffer, sizeof buffer)) > 0;)
        recording.append(buffer, std::size_t(n));
    child.closePipe();
    ASSERT_EQ(child.wait().status, 0) << child.err();
    EXPECT_EQ(child.err(), "");
    EXPECT_NE(recording.find("\n1150 rewind 350\n800 assisted\n"), std::string::npos) << recording;
    test::writeFile(dir.file("piped.rec"), recording);
    EXPECT_TRUE(replayTrace(dir.file("piped.rec")) == plain.trace);
}

// The sound is what was heard: the abandoned branch's, then from where the
// rewind went back to, as it was the first time; the refreshes re-run
// unseen are not heard.
TEST_F(Travel, TheSoundHoldsTheBranchHeardAndNotTheRefreshesReRunUnseen) {
    const Played plain = play("plain", test::readFile(GAME), {"--wav", dir.file("plain.wav")});
    const Played p =
        play("travel", withBranch(1000, {"1000 hold ctrl", "1150 rewind 350"}, 800), {"--wav", dir.file("travel.wav")});
    ASSERT_EQ(p.run.status, 0) << p.run.err;
    const double samplesPerRefresh = 49716.0 * 359200.0 / 25175000.0;
    const auto more = double(test::readFile(dir.file("travel.wav")).size()) / 2 -
                      double(test::readFile(dir.file("plain.wav")).size()) / 2;
    EXPECT_NEAR(more, 350 * samplesPerRefresh, 2.0);
    // From refresh 800 on, the sound is the plain run's: the chip went back too.
    const std::string a = test::readFile(dir.file("plain.wav")), b = test::readFile(dir.file("travel.wav"));
    const std::size_t tail = (a.size() - 44) - std::size_t(801 * samplesPerRefresh) * 2;
    EXPECT_TRUE(a.compare(a.size() - tail, tail, b, b.size() - tail, tail) == 0) << "the sound from refresh 800";
}

// A rewind that lands in each phase of the game (and leaves a branch that
// crosses it) gives the run without the branch: a loss, the wave cleared,
// the next wave's set-up, the game over and the attract screen after it.
TEST_F(Travel, ARewindLandingInEveryPhaseGivesTheRunWithoutTheBranch) {
    const Played plain = play("plain", test::readFile(GAME));
    struct Phase {
        const char* name;
        const char* field;  // the first refresh where it rises
        long at = -1;
    } phases[] = {{"a loss", "cannonHit"},
                  {"the wave cleared", "waveCleared"},
                  {"the wave's set-up", "wave"},
                  {"the game over", "gameOver"}};
    long last = 0;
    std::map<std::string, long> was;
    for (const auto& line : linesOf(plain.trace)) {
        auto j = nlohmann::json::parse(line);
        const long r = j["refresh"];
        for (Phase& ph : phases) {
            const long now = j[ph.field];
            const bool rises = std::string(ph.field) == "wave" ? now > was[ph.field] : was[ph.field] == 0 && now != 0;
            if (ph.at < 0 && was.count(ph.field) && rises && r > 200) ph.at = r;
            was[ph.field] = now;
        }
        last = r;
    }
    std::vector<std::pair<std::string, long>> landings;
    for (const Phase& ph : phases) {
        ASSERT_GE(ph.at, 0) << ph.name << " never comes";
        landings.emplace_back(ph.name, ph.at);
    }
    landings.emplace_back("the attract screen after the game", last - 100);
    for (const auto& [name, at] : landings) {
        SCOPED_TRACE(name + " at refresh " + std::to_string(at));
        const long from = std::min(at + 40, last - 20);
        const Played p =
            play("travel", withBranch(from - 30,
                                      {std::to_string(from - 30) + " hold ctrl", std::to_string(from - 20) + " type a",
                                       std::to_string(from) + " rewind " + std::to_string(from - (at - 3))},
                                      at - 3));
        ASSERT_EQ(p.run.status, 0) << p.run.err;
        EXPECT_TRUE(p.trace == plain.trace);
        EXPECT_TRUE(replayTrace(dir.file("travel.rec")) == plain.trace);
    }
}

// A state file saved in a run, loaded into a fresh one with --load-state,
// goes on as the run it was saved in.
TEST_F(Travel, AStateLoadedAtTheStartGoesOnAsTheRunItWasSavedIn) {
    const Played plain = play("plain", test::readFile(GAME));
    const Played saver = play("saver", withBranch(1200, {"1200 save-state one"}, 1200));
    ASSERT_EQ(saver.run.status, 0) << saver.run.err;
    std::string rest;
    for (const auto& line : linesOf(test::readFile(GAME)))
        if (isEvent(line) && refreshOf(line) >= 1200) rest += line + "\n";
    const Played loaded = play("loaded", rest, {"--load-state", stateFile("one")});
    ASSERT_EQ(loaded.run.status, 0) << loaded.run.err;
    const auto all = linesOf(plain.trace);
    const auto tail = linesOf(loaded.trace);
    ASSERT_EQ(tail.size(), all.size() - 1200);
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), all.begin() + 1200));
    EXPECT_EQ(keysOf(loaded.recording), keysOf(plain.recording));
    EXPECT_TRUE(replayTrace(dir.file("loaded.rec")) == plain.trace);
}

std::uint64_t fnv(const std::string& bytes) {
    std::uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ULL;
    return h;
}

// The same state as another build would have written it: its snapshot's
// fingerprint is not this build's, and its check is made again.
std::string ofAnotherBuild(const std::string& state) {
    std::string text = state.substr(0, state.rfind("check "));
    const std::size_t snap = text.find("\nsnapshot ");
    const std::size_t space = text.find(' ', snap + 10);
    text.replace(snap + 10, space - snap - 10, "0.0.1-0123456789abcdef");
    char check[32];
    std::snprintf(check, sizeof check, "check %016llx\n", static_cast<unsigned long long>(fnv(text)));
    return text + check;
}

TEST_F(Travel, AStateOfAnotherBuildLoadsByReRunningItsRecording) {
    const Played plain = play("plain", test::readFile(GAME));
    ASSERT_EQ(play("saver", withBranch(2500, {"2500 save-state one"}, 2500)).run.status, 0);
    test::writeFile(dir.file("other.state"), ofAnotherBuild(test::readFile(stateFile("one"))));
    std::string rest;
    for (const auto& line : linesOf(test::readFile(GAME)))
        if (isEvent(line) && refreshOf(line) >= 2500) rest += line + "\n";
    const Played loaded = play("loaded", rest, {"--load-state", dir.file("other.state")});
    ASSERT_EQ(loaded.run.status, 0) << loaded.run.err;
    const auto all = linesOf(plain.trace);
    const auto tail = linesOf(loaded.trace);
    ASSERT_EQ(tail.size(), all.size() - 2500);
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), all.begin() + 2500));
}

// A file that is not a whole state of this program is refused with one
// message naming it, and the run's outputs are not touched.
TEST_F(Travel, StateFilesThatAreNotWholeAreRefusedAndTouchNothing) {
    ASSERT_EQ(play("saver", withBranch(700, {"700 save-state one"}, 700)).run.status, 0);
    const std::string good = test::readFile(stateFile("one"));
    std::string damaged = good;
    damaged[good.size() / 2] ^= 0x20;
    struct Case {
        const char* name;
        std::string bytes;
        const char* why;
    } cases[] = {
        {"empty", "", "empty"},
        {"truncated", good.substr(0, good.size() - 30), "truncated"},
        {"cut in its first line", good.substr(0, 7), "truncated"},
        {"damaged", damaged, "damaged"},
        {"foreign", "# retrace input recording\nseed 1\n10 type esc\n", "not a saved state"},
        {"binary", std::string("\x89PNG\r\n\x1a\n\0\0\0", 12), "not a saved state"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("bad.state");
        test::writeFile(path, c.bytes);
        test::writeFile(dir.file("kept.jsonl"), "kept\n");
        auto r = test::runRetraceBinary(
            {"--headless", "--no-config", "--refreshes", "10", "--load-state", path, "--trace", dir.file("kept.jsonl")},
            env);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "retrace: " + path + ": " + c.why + r.err.substr(9 + path.size() + 2 + std::strlen(c.why)));
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(test::readFile(dir.file("kept.jsonl")), "kept\n");
        EXPECT_EQ(test::readFile(path), c.bytes);
    }
    // A script's load of one goes on where it stood, having said so once.
    test::writeFile(stateFile("bad"), damaged);
    const Played plain = play("plain", test::readFile(GAME));
    const Played p = play("tried", withBranch(900, {"900 load-state bad"}, 900));
    ASSERT_EQ(p.run.status, 0);
    EXPECT_NE(p.run.err.find(stateFile("bad") + ": damaged"), std::string::npos) << p.run.err;
    EXPECT_TRUE(p.trace == plain.trace);
    EXPECT_EQ(p.recording, plain.recording);
}

// The games of a trace: the score each ended with.
std::vector<long> scoresOf(const std::string& trace) {
    std::vector<long> scores;
    int over = 0;
    for (const auto& line : linesOf(trace)) {
        auto j = nlohmann::json::parse(line);
        const int now = j["gameOver"];
        if (now && !over) scores.push_back(j["score"]);
        over = now;
    }
    return scores;
}

TEST_F(Travel, VerifyTellsTheScoresOfTheTraceAndWhetherAGameWasAssisted) {
    for (int seed : {1, 4, 5}) {
        SCOPED_TRACE(seed);
        auto r = test::runRetraceBinary(
            {"--headless", "--no-config", "--autoplay", "--seed", std::to_string(seed), "--refreshes", "30000",
             "--trace", dir.file("a.jsonl"), "--record", dir.file("a.rec")},
            env);
        ASSERT_EQ(r.status, 0) << r.err;
        // Cut off where the run was: the script's own line says so.
        test::writeFile(dir.file("a.rec"), test::readFile(dir.file("a.rec")) + "refreshes 30000\n");
        auto v = test::runRetraceBinary({"--verify", dir.file("a.rec")}, env);
        ASSERT_EQ(v.status, 0) << v.err;
        const auto scores = scoresOf(test::readFile(dir.file("a.jsonl")));
        ASSERT_FALSE(scores.empty());
        const auto lines = linesOf(v.out);
        ASSERT_EQ(lines.size(), scores.size() + 1) << v.out;
        for (std::size_t i = 0; i < scores.size(); ++i) {
            EXPECT_EQ(lines[i].find("game " + std::to_string(i + 1) + ": score " + std::to_string(scores[i]) + ", "),
                      0u)
                << lines[i];
            EXPECT_NE(lines[i].find(" refreshes, not assisted"), std::string::npos) << lines[i];
        }
        EXPECT_TRUE(std::regex_match(lines.back(), std::regex("final state [0-9a-f]{16} after 30000 refreshes")))
            << lines.back();
    }
    // The same game played with a rewind: assisted, to the same end.
    const Played plain = play("plain", test::readFile(GAME));
    const Played helped = play("helped", withBranch(1000, {"1000 hold ctrl", "1150 rewind 350"}, 800));
    auto a = test::runRetraceBinary({"--verify", dir.file("plain.rec")}, env);
    auto b = test::runRetraceBinary({"--verify", dir.file("helped.rec")}, env);
    ASSERT_EQ(a.status, 0);
    ASSERT_EQ(b.status, 0);
    EXPECT_NE(a.out.find(", not assisted\n"), std::string::npos) << a.out;
    EXPECT_NE(b.out.find(", assisted\n"), std::string::npos) << b.out;
    EXPECT_EQ(linesOf(a.out).back(), linesOf(b.out).back());
    // A file that is not a recording: status 2, named.
    test::writeFile(dir.file("bad.rec"), "seed 1\n10 jump\n");
    auto bad = test::runRetraceBinary({"--verify", dir.file("bad.rec")}, env);
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find(dir.file("bad.rec") + ":2:"), std::string::npos) << bad.err;
}

// The best score: kept from a game played straight, with its recording beside
// it, which --verify proves; not from the same game played with a rewind.
TEST_F(Travel, AnAssistedGameIsNotKeptAsTheBestAndTheBestGameIsKeptToVerify) {
    const std::string best = dir.file("best/high-score");
    const Played helped =
        play("helped", withBranch(1000, {"1000 hold ctrl", "1150 rewind 350"}, 800), {"--high-score-file", best});
    ASSERT_EQ(helped.run.status, 0) << helped.run.err;
    EXPECT_FALSE(std::filesystem::exists(best)) << test::readFile(best);
    EXPECT_FALSE(std::filesystem::exists(dir.file("best/high-score.game")));

    const Played plain = play("plain", test::readFile(GAME), {"--high-score-file", best});
    ASSERT_EQ(plain.run.status, 0) << plain.run.err;
    const auto scores = scoresOf(plain.trace);
    ASSERT_EQ(scores.size(), 1u);
    EXPECT_EQ(test::readFile(best), std::to_string(scores[0]) + "\n");
    auto v = test::runRetraceBinary({"--verify", dir.file("best/high-score.game")}, env);
    ASSERT_EQ(v.status, 0) << v.err;
    EXPECT_EQ(linesOf(v.out)[0].find("game 1: score " + std::to_string(scores[0]) + ", "), 0u) << v.out;
    EXPECT_NE(v.out.find("not assisted"), std::string::npos);

    // The next run's HIGH starts from the best, and its recording says so.
    const Played next = play("next", test::readFile(GAME), {"--high-score-file", best});
    EXPECT_EQ(nlohmann::json::parse(linesOf(next.trace)[1])["highScore"], scores[0]);
    EXPECT_NE(next.recording.find(" high " + std::to_string(scores[0]) + " "), std::string::npos);
    // Its replay starts HIGH from the header, with no best-score file.
    EXPECT_TRUE(replayTrace(dir.file("next.rec")) == next.trace);
    // A recording without a header starts HIGH at 0, as before.
    EXPECT_EQ(nlohmann::json::parse(linesOf(plain.trace)[1])["highScore"], 0);
}

}  // namespace
}  // namespace retrace

namespace retrace {
namespace {

// What --replay refuses before a window opens, each with one message.
TEST_F(Travel, AReplayIsRefusedWhereItCannotBeWatched) {
    test::writeFile(dir.file("game.txt"), "seed 3\n10 hold ctrl\n");
    test::writeFile(dir.file("script.txt"), "seed 3\n10 rewind 5\n");
    const std::string game = dir.file("game.txt");
    struct Case {
        std::vector<std::string> args;
        std::string said;
    };
    const Case cases[] = {
        {{"--replay", game, "--headless"}, "--replay shows a recording in the window"},
        {{"--replay", game, "--autoplay"}, "--replay and --autoplay both give the keys"},
        {{"--replay", game, "--input", game}, "--replay and --input both give the keys"},
        {{"--replay", game, "--load-state", dir.file("x.state")}, "--replay and --load-state both say"},
        {{"--replay", game, "--record", game}, "name the same file"},
        {{"--replay", dir.file("script.txt")}, "script.txt: refresh 10: a recording to watch holds no rewind"},
        {{"--replay", dir.file("missing.txt")}, "missing.txt"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"--no-config"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const test::RunResult r = test::runRetraceBinary(args, env);
        EXPECT_EQ(r.status, 2) << c.said;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace retrace
