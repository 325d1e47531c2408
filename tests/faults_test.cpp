// SPDX-License-Identifier: GPL-2.0-or-later
// The ways a user's run can go wrong, through the retrace binary: each ends
// with a clear message and the exit status it promises; every capture file
// is whole (WAV and DRO headers counting what the file holds, the trace, the
// register log and the recording made of whole lines, the recording playing
// the same run again); and nothing the program did not make is changed.
// Devices, FIFOs and sockets are private ones, made in a folder of the test.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "machine/time.hpp"
#include "support/app_run.hpp"
#include "support/capture_checks.hpp"
#include "support/proof_x11.hpp"

namespace retrace {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Ending;

// --- running the binary with the environment and limits a fault needs ---

using test::Launch;
using test::RunningBinary;

int runToEnd(const Launch& launch, std::string* err = nullptr) {
    const test::RunResult r = test::runRetraceBinary(launch);
    if (err) *err = r.err;
    return r.status;
}

// Waits until `path` holds at least `bytes` bytes, or `child` has ended.
bool waitForFile(RunningBinary& child, const std::string& path, std::uintmax_t bytes,
                 std::chrono::seconds timeout = 30s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline && child.running()) {
        std::error_code ec;
        if (fs::file_size(path, ec) >= bytes && !ec) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

int lineCount(const std::string& text, const std::string& needle) {
    int n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// --- the captures of a run ---

std::vector<std::string> captureArgs(const test::TempDir& dir) {
    return {"--trace",         dir.file("t.jsonl"), "--wav",           dir.file("w.wav"), "--dro",
            dir.file("d.dro"), "--record",          dir.file("r.txt"), "--opl-log",       dir.file("l.log")};
}

// The samples of a run that ended with refresh `last` shown: the WAV holds
// the chip's output up to at least the beginning of that refresh.
void expectSoundLength(std::int64_t frames, std::int64_t droMs, std::int64_t lastRefresh) {
    std::int64_t from = oplSamplesAt(lastRefresh * DOTS_PER_REFRESH);
    std::int64_t to = oplSamplesAt((lastRefresh + 2) * DOTS_PER_REFRESH);
    EXPECT_GE(frames, from);
    EXPECT_LE(frames, to);
    EXPECT_LE(droMs, (lastRefresh + 2) * 1000 * DOTS_PER_REFRESH / DOTS_PER_SECOND + 1);
}

// Every stream capture of captureArgs() whole; after a completed run the
// sound lasts as long as the trace. Returns the trace's whole lines.
std::int64_t checkAllCaptures(const test::TempDir& dir, Ending ending = Ending::Completed,
                              bool soundLengthMatches = true) {
    test::checkOplLog(dir.file("l.log"), ending);
    std::int64_t lines = test::checkTrace(dir.file("t.jsonl"), ending);
    std::int64_t frames = test::checkWav(dir.file("w.wav"), ending);
    std::int64_t ms = test::checkDro(dir.file("d.dro"), ending);
    test::checkRecording(dir.file("r.txt"));
    if (ending == Ending::Completed && soundLengthMatches) {
        EXPECT_GT(lines, 0);
        expectSoundLength(frames, ms, lines - 1);
    }
    return lines;
}

// The recording plays the run of the trace again, refresh for refresh, up
// to the last refresh the trace holds.
void expectRecordingReplaysTheTrace(const test::TempDir& dir) {
    std::vector<std::string> traced = test::traceLines(dir.file("t.jsonl"));
    ASSERT_GT(traced.size(), 10u);
    test::RunResult replay =
        test::runRetraceBinary({"--headless", "--input", dir.file("r.txt"), "--refreshes",
                                std::to_string(traced.size()), "--trace", dir.file("replay.jsonl")});
    ASSERT_EQ(replay.status, 0) << replay.err;
    std::vector<std::string> replayed = test::traceLines(dir.file("replay.jsonl"));
    ASSERT_EQ(replayed.size(), traced.size());
    for (std::size_t i = 0; i < traced.size(); ++i)
        ASSERT_EQ(replayed[i], traced[i]) << "the replay parts from the run at refresh " << i;
}

// The names in a folder that look like a temporary file left behind.
std::string leftovers(const std::string& folder) {
    std::string found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".tmp") != std::string::npos) found += name + " ";
    }
    return found;
}

bool isPng(const std::string& path) { return test::readFile(path).rfind("\x89PNG\r\n\x1a\n", 0) == 0; }

// --- headless: every way out ---

struct WayOut {
    const char* name;
    int signal;  // 0: the run ends by itself
    std::vector<std::string> args;
};

// The refresh limit, Escape, and each end signal: exit 0, no message, every
// capture whole, the dumps written, the recording replaying the run.
TEST(Faults, EveryWayOutOfAHeadlessRunLeavesEveryCaptureWhole) {
    const std::vector<std::string> forever = {"--autoplay", "--refreshes", "1000000000"};
    const WayOut ways[] = {
        {"the refresh limit", 0, {"--autoplay", "--refreshes", "700"}},
        {"Escape", 0, {"--input", "@script"}},
        {"SIGINT", SIGINT, forever},
        {"SIGTERM", SIGTERM, forever},
        {"SIGHUP", SIGHUP, forever},
        {"SIGQUIT", SIGQUIT, forever},
    };
    for (const WayOut& way : ways) {
        SCOPED_TRACE(way.name);
        test::TempDir dir;
        test::writeFile(dir.file("script.txt"), "seed 1\n20 type s\n400 type esc\n440 type esc\n");
        Launch launch;
        launch.args = {"--headless", "--state", "10:" + dir.file("s.json"), "--screenshot", "10:" + dir.file("x.png")};
        for (auto a : way.args) launch.args.push_back(a == "@script" ? dir.file("script.txt") : a);
        for (auto& a : captureArgs(dir)) launch.args.push_back(a);
        RunningBinary child(launch);
        if (way.signal) {
            ASSERT_TRUE(waitForFile(child, dir.file("r.txt"), 200)) << child.err();
            ASSERT_TRUE(waitForFile(child, dir.file("t.jsonl"), 1'000'000)) << child.err();
            kill(child.pid(), way.signal);
        }
        EXPECT_EQ(child.wait().status, 0);
        EXPECT_EQ(child.err(), "");
        checkAllCaptures(dir);
        if (way.signal) {
            EXPECT_NE(test::readFile(dir.file("r.txt")).find(" end\n"), std::string::npos)
                << "the recording does not say that the run was ended";
        }
        EXPECT_EQ(nlohmann::json::parse(test::readFile(dir.file("s.json")), nullptr, false).value("refresh", -1), 10);
        EXPECT_TRUE(isPng(dir.file("x.png")));
        expectRecordingReplaysTheTrace(dir);
    }
}

// SIGKILL: nothing can run, so each capture is whole up to its last flush
// (a trace or log may end in one cut line), the WAV and DRO headers count
// no more than the files hold, the recording has every key up to the kill
// (it replays the trace), and the dumps not reached leave no file at all.
TEST(Faults, AKilledHeadlessRunLeavesEveryCaptureWholeUpToItsLastFlush) {
    test::TempDir dir;
    Launch launch;
    launch.args = {"--headless",   "--autoplay",
                   "--refreshes",  "1000000000",
                   "--state",      "999999999:" + dir.file("never.json"),
                   "--screenshot", "999999999:" + dir.file("never.png")};
    for (auto& a : captureArgs(dir)) launch.args.push_back(a);
    RunningBinary child(launch);
    ASSERT_TRUE(waitForFile(child, dir.file("t.jsonl"), 3'000'000)) << child.err();
    kill(child.pid(), SIGKILL);
    EXPECT_EQ(child.wait().status, 128 + SIGKILL);
    EXPECT_GT(checkAllCaptures(dir, Ending::Killed), 1000);
    EXPECT_FALSE(fs::exists(dir.file("never.json")));
    EXPECT_FALSE(fs::exists(dir.file("never.png")));
    EXPECT_EQ(leftovers(dir.path().string()), "");
    expectRecordingReplaysTheTrace(dir);
}

// However early the kill, the WAV and the DRO are valid files: an empty
// WAV before the first sample.
TEST(Faults, SoundCapturesKilledAtOnceAreValidFiles) {
    for (auto delay : {0ms, 5ms, 50ms}) {
        SCOPED_TRACE(delay.count());
        test::TempDir dir;
        Launch launch;
        launch.args = {"--headless", "--autoplay",      "--refreshes", "1000000000",
                       "--wav",      dir.file("w.wav"), "--dro",       dir.file("d.dro")};
        RunningBinary child(launch);
        ASSERT_TRUE(waitForFile(child, dir.file("d.dro"), 1)) << child.err();
        std::this_thread::sleep_for(delay);
        kill(child.pid(), SIGKILL);
        EXPECT_EQ(child.wait().status, 128 + SIGKILL);
        EXPECT_GE(test::checkWav(dir.file("w.wav"), Ending::Killed), 0);
        EXPECT_GE(test::checkDro(dir.file("d.dro"), Ending::Killed), 0);
    }
}

struct Unwritable {
    std::string option;
    std::string value;  // with @ for the path
};

class FaultsUnwritable : public ::testing::TestWithParam<Unwritable> {};

TEST_P(FaultsUnwritable, StopsBeforeAnythingStartsNamingThePath) {
    test::TempDir dir;
    std::string bad = (dir.path() / "missing" / "out").string();
    std::string value = GetParam().value;
    value.replace(value.find('@'), 1, bad);
    Launch launch;
    launch.args = {"--headless", "--autoplay",        "--refreshes",     "500",
                   "--trace",    dir.file("t.jsonl"), GetParam().option, value};
    std::string err;
    EXPECT_EQ(runToEnd(launch, &err), 2);
    EXPECT_EQ(err.rfind("retrace: " + bad + ": No such file or directory", 0), 0u) << err;
    EXPECT_EQ(lineCount(err, "\n"), 1) << err;
    // Nothing ran, and the trace that this run made is gone again.
    EXPECT_FALSE(fs::exists(dir.file("t.jsonl")));
}

INSTANTIATE_TEST_SUITE_P(Outputs, FaultsUnwritable,
                         ::testing::Values(Unwritable{"--record", "@"}, Unwritable{"--wav", "@"},
                                           Unwritable{"--dro", "@"}, Unwritable{"--opl-log", "@"},
                                           Unwritable{"--screenshot", "100:@"}, Unwritable{"--state", "100:@"}),
                         [](const ::testing::TestParamInfo<Unwritable>& info) {
                             std::string name = info.param.option.substr(2);
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

// --- write errors: a full disk, a file-size limit, a pipe without reader ---

TEST(Faults, AFileSizeLimitStopsEachCaptureOnceWithAMessageAndTheGameGoesOn) {
    // Every capture reaches the limit: each reports once, naming its file,
    // and holds whatever it had up to there, whole. SIGXFSZ does not end
    // the program, and the headers count exactly what the files hold.
    test::TempDir dir;
    Launch launch;
    launch.args = {"--headless", "--autoplay", "--refreshes", "30000"};
    for (auto& a : captureArgs(dir)) launch.args.push_back(a);
    launch.fileSizeLimit = 16 * 1024;
    std::string err;
    EXPECT_EQ(runToEnd(launch, &err), 0) << err;
    for (const char* file : {"t.jsonl", "w.wav", "d.dro", "r.txt", "l.log"})
        EXPECT_EQ(lineCount(err, "retrace: " + dir.file(file) +
                                     ": cannot write: File too large; nothing more is written to it\n"),
                  1)
            << file << " in:\n"
            << err;
    EXPECT_EQ(lineCount(err, "\n"), 5) << err;
    checkAllCaptures(dir, Ending::Completed, false);
    // The lines that went whole stay: all but the one cut at the limit.
    for (const char* file : {"t.jsonl", "l.log"})
        EXPECT_GT(fs::file_size(dir.file(file)), std::uintmax_t(launch.fileSizeLimit - 1000)) << file;
}

// A dump that cannot be written whole leaves the file that was there as it
// was (or none), and no temporary file.
TEST(Faults, ADumpThatDoesNotFitLeavesTheOldFileOrNone) {
    test::TempDir dir;
    const std::string out = dir.file("out");
    fs::create_directory(out);
    test::writeFile(out + "/old.json", "the old state\n");
    test::writeFile(out + "/old.png", "the old screenshot\n");
    const test::FolderSnapshot before = test::snapshotFolder(out);
    Launch launch;
    launch.args = {"--headless",
                   "--refreshes",
                   "200",
                   "--state",
                   "100:" + out + "/old.json",
                   "--screenshot",
                   "100:" + out + "/old.png",
                   "--state",
                   "100:" + out + "/new.json",
                   "--screenshot",
                   "100:" + out + "/new.png"};
    launch.fileSizeLimit = 1024;  // less than either dump
    std::string err;
    EXPECT_EQ(runToEnd(launch, &err), 0) << err;
    for (const char* name : {"old.json", "old.png", "new.json", "new.png"})
        EXPECT_EQ(lineCount(err, "retrace: " + out + "/" + name + ": cannot write: File too large\n"), 1)
            << name << " in:\n"
            << err;
    EXPECT_EQ(lineCount(err, "\n"), 4) << err;
    EXPECT_EQ(test::folderChanges(before, test::snapshotFolder(out)), "");
}

// A dump through a symbolic link replaces the file the link points to (in
// another folder), keeps its mode, and leaves the link a link.
TEST(Faults, ADumpThroughASymbolicLinkRewritesItsTargetKeepingTheMode) {
    test::TempDir dir;
    fs::create_directory(dir.file("real"));
    fs::create_directory(dir.file("out"));
    const std::string target = dir.file("real/state.json");
    test::writeFile(target, "old");
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    fs::create_symlink("../real/state.json", dir.file("out/link.json"));
    test::RunResult r =
        test::runRetraceBinary({"--headless", "--refreshes", "20", "--state", "10:" + dir.file("out/link.json")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    ASSERT_TRUE(fs::is_symlink(dir.file("out/link.json")));
    EXPECT_EQ(fs::read_symlink(dir.file("out/link.json")), "../real/state.json");
    EXPECT_EQ(nlohmann::json::parse(test::readFile(target), nullptr, false).value("refresh", -1), 10);
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(leftovers(dir.file("real")) + leftovers(dir.file("out")), "");
}

// --trace /dev/stdout | head -1: the trace stops with one message when the
// reader goes; the run and the other captures go on to the end.
TEST(Faults, APipeWhoseReaderGoesStopsThatCaptureOnlyWithOneMessage) {
    test::TempDir dir;
    Launch launch;
    launch.args = {"--headless",  "--autoplay",      "--refreshes",     "3000",           "--trace",
                   "/dev/stdout", "--wav",           dir.file("w.wav"), "--dro",          dir.file("d.dro"),
                   "--record",    dir.file("r.txt"), "--opl-log",       dir.file("l.log")};
    launch.stdoutToPipe = true;
    RunningBinary child(launch);
    std::string first;
    char c = 0;
    while (read(child.stdoutPipe(), &c, 1) == 1 && c != '\n') first += c;
    child.closePipe();
    EXPECT_EQ(nlohmann::json::parse(first, nullptr, false).value("refresh", -1), 0);
    EXPECT_EQ(child.wait().status, 0);
    EXPECT_EQ(child.err(), "retrace: /dev/stdout: cannot write: Broken pipe; nothing more is written to it\n");
    test::checkOplLog(dir.file("l.log"));
    test::checkRecording(dir.file("r.txt"));
    expectSoundLength(test::checkWav(dir.file("w.wav")), test::checkDro(dir.file("d.dro")), 2999);
}

// A FIFO as an output never hangs the program: without a reader a capture
// is refused at the start and a dump is skipped with a message; with one,
// the dump arrives whole.
TEST(Faults, AFifoWithoutAReaderIsReportedNeverWaitedFor) {
    test::TempDir dir;
    const std::string fifo = dir.file("fifo");
    test::makeFifo(fifo);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {{"--trace", fifo}, 2, "retrace: " + fifo + ": no process is reading this FIFO\n"},
        {{"--opl-log", fifo}, 2, "retrace: " + fifo + ": no process is reading this FIFO\n"},
        {{"--screenshot", "100:" + fifo}, 0, "retrace: " + fifo + ": cannot write: no process is reading this FIFO\n"},
        {{"--state", "100:" + fifo}, 0, "retrace: " + fifo + ": cannot write: no process is reading this FIFO\n"},
        {{"--wav", fifo},
         2,
         "retrace: " + fifo +
             ": is a FIFO; this capture's header is brought up to date as it grows, so it needs a file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        Launch launch;
        launch.args = {"--headless", "--refreshes", "200"};
        for (auto& a : c.args) launch.args.push_back(a);
        std::string err;
        EXPECT_EQ(runToEnd(launch, &err), c.status);
        EXPECT_EQ(err, c.err);
        EXPECT_TRUE(fs::is_fifo(fifo));
    }
    // A reader that is there gets the whole document.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    Launch launch;
    launch.args = {"--headless", "--refreshes", "200", "--state", "100:" + fifo};
    RunningBinary child(launch);
    std::string document;
    char block[4096];
    for (auto deadline = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < deadline;) {
        const ssize_t n = read(reader, block, sizeof block);
        if (n > 0) document.append(block, std::size_t(n));
        else if (n == 0 && !child.running()) break;
        else std::this_thread::sleep_for(5ms);
    }
    close(reader);
    EXPECT_EQ(child.wait().status, 0);
    EXPECT_EQ(child.err(), "");
    EXPECT_EQ(nlohmann::json::parse(document, nullptr, false).value("refresh", -1), 100);
}

// --- never destroy what the program did not make ---

// Outputs aimed at private devices, a FIFO, a socket and files that were
// there: the exit status and the message are as promised, and nothing in the
// folder is removed, replaced, cut or changed; a file this run made for a
// run that then does not start is gone again, one that was there is as it was.
TEST(Faults, NothingThatWasThereIsRemovedReplacedOrCut) {
    test::TempDir dir;
    const std::string nodes = dir.file("nodes");
    fs::create_directory(nodes);
    const std::string full = nodes + "/full", null = nodes + "/null", fifo = nodes + "/fifo", sock = nodes + "/sock";
    test::makeCharDevice(full, 1, 7);  // every write: ENOSPC
    test::makeCharDevice(null, 1, 3);
    test::makeFifo(fifo);
    const int socket = test::makeSocket(sock);
    test::writeFile(nodes + "/old.json", "the old state\n");
    test::writeFile(nodes + "/old.png", "the old screenshot\n");
    test::writeFile(nodes + "/old.jsonl", "the old trace\n");
    test::writeFile(nodes + "/old.wav", "the old sound\n");
    // A run that the script ends at refresh 50, before the dumps at 500.
    test::writeFile(dir.file("end50.txt"), "50 end\n");
    const std::vector<std::string> endsAt50 = {"--headless", "--input", dir.file("end50.txt")};
    const std::vector<std::string> runs300 = {"--headless", "--refreshes", "300"};
    const std::string noSpace = ": cannot write: No space left on device";
    struct Case {
        std::vector<std::string> run;
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {{}, {"--render-icon", "16:" + full}, 2, full + noSpace},
        {{}, {"--render-icon", "16:" + fifo}, 2, fifo + ": cannot write: no process is reading this FIFO"},
        {{}, {"--render-icon", "16:" + sock}, 2, sock + ": cannot write: is a socket, not a file"},
        {endsAt50, {"--state", "500:" + null}, 0, null + ": not written: the run ended before refresh 500"},
        {endsAt50,
         {"--state", "500:" + nodes + "/old.json"},
         0,
         nodes + "/old.json: not written: the run ended before refresh 500"},
        {endsAt50,
         {"--screenshot", "500:" + nodes + "/old.png"},
         0,
         nodes + "/old.png: not written: the run ended before refresh 500"},
        {runs300, {"--trace", full}, 0, full + noSpace + "; nothing more is written to it"},
        {runs300, {"--record", full}, 0, full + noSpace + "; nothing more is written to it"},
        {runs300, {"--opl-log", full}, 0, full + noSpace + "; nothing more is written to it"},
        {runs300, {"--state", "100:" + full}, 0, full + noSpace},
        {runs300, {"--screenshot", "100:" + full}, 0, full + noSpace},
        {runs300, {"--dro", full}, 2, full + ": No space left on device"},
        {runs300, {"--wav", full}, 2, full + ": No space left on device"},
        {runs300, {"--trace", sock}, 2, sock + ": is a socket, not a file"},
        {runs300, {"--state", "100:" + sock}, 2, sock + ": is a socket, not a file"},
        {runs300, {"--trace", nodes + "/new.jsonl", "--dro", full}, 2, full + ": No space left on device"},
        {runs300,
         {"--trace", nodes + "/old.jsonl", "--wav", nodes + "/old.wav", "--dro", full},
         2,
         full + ": No space left on device"},
        {runs300,
         {"--trace", null, "--record", null, "--wav", null, "--dro", null, "--opl-log", null, "--state", "100:" + null,
          "--screenshot", "100:" + null},
         0,
         ""},
    };
    const test::FolderSnapshot before = test::snapshotFolder(nodes);
    ASSERT_EQ(before.size(), 8u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        Launch launch;
        launch.args = c.run;
        for (auto& a : c.args) launch.args.push_back(a);
        std::string err;
        EXPECT_EQ(runToEnd(launch, &err), c.status);
        EXPECT_EQ(err, c.err.empty() ? "" : "retrace: " + c.err + "\n");
        EXPECT_EQ(test::folderChanges(before, test::snapshotFolder(nodes)), "");
    }
    close(socket);
}

// --- two runs given the same files ---

// A second run given a file that the first is writing (a stream capture, or
// a dump that would be renamed over it) is refused before it starts, and the
// first run's captures stay whole.
TEST(Faults, AFileAnotherRunIsWritingIsRefusedBeforeTheSecondStarts) {
    test::TempDir dir;
    Launch first;
    first.args = {"--headless", "--autoplay", "--seed", "3", "--refreshes", "10000000"};
    for (auto& a : captureArgs(dir)) first.args.push_back(a);
    RunningBinary running(first);
    ASSERT_TRUE(waitForFile(running, dir.file("t.jsonl"), 1));
    std::this_thread::sleep_for(500ms);
    const std::string trace = dir.file("t.jsonl"), wav = dir.file("w.wav");
    const std::vector<std::vector<std::string>> seconds = {
        {"--trace", trace},
        {"--wav", wav},
        {"--record", dir.file("r.txt")},
        {"--dro", dir.file("d.dro")},
        {"--opl-log", dir.file("l.log")},
        {"--state", "5:" + trace},
        {"--screenshot", "5:" + wav},
    };
    for (const auto& args : seconds) {
        SCOPED_TRACE(args[0]);
        Launch second;
        second.args = {"--headless", "--refreshes", "10"};
        second.args.insert(second.args.end(), args.begin(), args.end());
        std::string err;
        EXPECT_EQ(runToEnd(second, &err), 2);
        const std::string path = args[1].substr(args[1].find(':') + 1);
        EXPECT_EQ(err, "retrace: " + path + ": is being written by another run\n");
    }
    ASSERT_TRUE(running.running());
    ::kill(running.pid(), SIGTERM);
    const test::RunResult r = running.wait();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    checkAllCaptures(dir);
    expectRecordingReplaysTheTrace(dir);
}

// Two runs started at the same moment with the same capture file: one of
// them writes it, the other is refused with the message (never both
// accepted, never "File exists"), and the file is the writer's whole
// capture, as the same run alone makes it. The captures take turns over
// the trials, and so does which run is started first.
TEST(Faults, TwoRunsStartedAtOnceOnOneCaptureFileNeverBothWriteIt) {
    constexpr int TRIALS = 40;
    test::TempDir dir;
    // Each run long enough (a fraction of a second) for the other to start
    // meanwhile (the default FM emulator renders 1000 refreshes of sound in
    // a few milliseconds).
    const std::vector<std::string> options = {"--trace", "--wav", "--record", "--dro", "--opl-log"};
    const std::vector<std::string> refreshes = {"20000", "30000", "40000", "40000", "40000"};
    auto argsFor = [&](std::size_t which, const std::string& path, int seed) {
        return std::vector<std::string>{"--headless",  "--autoplay",     "--seed",       std::to_string(seed),
                                        "--refreshes", refreshes[which], options[which], path};
    };
    // What each run makes alone.
    std::vector<std::string> alone[2];
    for (int seed : {3, 4})
        for (std::size_t which = 0; which < options.size(); ++which) {
            const std::string path = dir.file("alone");
            ASSERT_EQ(test::runRetraceBinary(argsFor(which, path, seed)).status, 0);
            alone[seed - 3].push_back(test::readFile(path));
            fs::remove(path);
        }
    int bothAccepted = 0, wrong = 0;
    for (int trial = 0; trial < TRIALS; ++trial) {
        const std::size_t which = std::size_t(trial) % options.size();
        const std::string path = dir.file("shared" + std::to_string(trial));
        if (trial % 3 == 2) test::writeFile(path, "there before\n");  // an old file, not a missing one
        const std::vector<int> statuses =
            test::inProcessesAtOnce(2, [&](int index, const std::function<void()>& start) {
                const std::string err = dir.file("err" + std::to_string(index));
                const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                if (fd < 0 || ::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0) return 126;
                std::vector<std::string> args = argsFor(which, path, 3 + ((index + trial) & 1));
                args.insert(args.begin(), RETRACE_BINARY);
                std::vector<char*> argv;
                for (auto& a : args) argv.push_back(a.data());
                argv.push_back(nullptr);
                start();
                ::execv(argv[0], argv.data());
                return 127;
            });
        SCOPED_TRACE(options[which] + ", trial " + std::to_string(trial));
        const std::string errs[2] = {test::readFile(dir.file("err0")), test::readFile(dir.file("err1"))};
        if (statuses == std::vector<int>{0, 0}) {
            ++bothAccepted;
            ADD_FAILURE() << "both accepted";
            continue;
        }
        const int writer = statuses[0] == 0 ? 0 : 1;
        const bool ok = statuses[writer] == 0 && statuses[1 - writer] == 2 && errs[writer].empty() &&
                        errs[1 - writer] == "retrace: " + path + ": is being written by another run\n" &&
                        test::readFile(path) == alone[(writer + trial) & 1][which];
        if (!ok) {
            ++wrong;
            ADD_FAILURE() << "statuses " << statuses[0] << " " << statuses[1] << "; " << errs[0] << errs[1];
        }
    }
    EXPECT_EQ(bothAccepted, 0) << "both runs wrote one file in " << bothAccepted << " of " << TRIALS << " trials";
    EXPECT_EQ(wrong, 0);
    std::cout << TRIALS << " trials of two runs started at once on one capture file: both accepted in " << bothAccepted
              << ", a wrong refusal or capture in " << wrong << "\n";
}

TEST(Faults, NoDisplayEndsWithStatus1AndSaysToUseHeadless) {
    test::TempDir dir;
    Launch launch;
    launch.args = {"--refreshes", "100", "--trace", dir.file("t.jsonl"), "--wav", dir.file("w.wav")};
    // No XDG_RUNTIME_DIR either: libwayland's own complaint about it stays
    // off stderr while the drivers are tried.
    launch.unset = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "XDG_RUNTIME_DIR"};
    launch.environment = {"SDL_AUDIODRIVER=dummy"};
    std::string err;
    EXPECT_EQ(runToEnd(launch, &err), 1);
    auto at = err.find("retrace: cannot open a window: ");
    ASSERT_EQ(at, 0u) << err;
    EXPECT_EQ(lineCount(err, "\n"), 1) << err;
    std::string line = err.substr(at, err.find('\n', at) - at);
    EXPECT_EQ(line.substr(line.size() - std::string("; use --headless to run without one").size()),
              "; use --headless to run without one")
        << line;
    // Nothing was run, and the captures it made are gone again.
    EXPECT_FALSE(fs::exists(dir.file("t.jsonl")));
    EXPECT_FALSE(fs::exists(dir.file("w.wav")));
}

// --- the window, on a private X server ---

class FaultsWindow : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = test::PrivateXServer::start();
        if (!server_) GTEST_SKIP() << "Xvfb is not installed";
        connection_ = std::make_unique<test::X11Connection>(server_->number());
        connection_->watchRootWindows();
    }

    // Starts retrace in a window with every capture; true once its window is mapped.
    bool open(const test::TempDir& dir, std::vector<std::string> args, const std::string& audio = "dummy") {
        Launch launch;
        launch.args = {"--scale", "1", "--no-focus-pause"};
        for (auto& a : args) launch.args.push_back(a);
        for (auto& a : captureArgs(dir)) launch.args.push_back(a);
        // Under the sanitizers the leak check stays off here: the X11
        // libraries that SDL loads and unloads at run time leave allocations
        // that LeakSanitizer can no longer name. The headless runs check leaks.
        launch.environment = {"DISPLAY=" + server_->display(), "SDL_AUDIODRIVER=" + audio,
                              "XDG_RUNTIME_DIR=" + dir.path().string(), "ASAN_OPTIONS=detect_leaks=0"};
        launch.unset = {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
        child_ = std::make_unique<RunningBinary>(launch);
        return connection_->waitForMap(std::chrono::milliseconds(15'000)).has_value();
    }
    void skipWithoutWindow() {
        int status = child_->wait().status;
        std::string err = child_->err();
        if (status == 1 && err.find("cannot open a window") != std::string::npos)
            GTEST_SKIP() << "no window can be opened on the private X server: " << err;
        FAIL() << "no window was shown (status " << status << "): " << err;
    }
    // Waits until the trace has `refreshes` lines or so.
    bool traced(const test::TempDir& dir, int refreshes) {
        return waitForFile(*child_, dir.file("t.jsonl"), std::uintmax_t(refreshes) * 780, 60s);
    }
    // The game's window, once running (the first window may be made again
    // for the renderer, so it is looked up by its title when needed).
    std::uint32_t window() {
        auto found = connection_->waitForTitle("retrace", std::chrono::milliseconds(5'000));
        EXPECT_TRUE(found.has_value()) << "no window titled retrace";
        return found.value_or(0);
    }
    static bool havePauseKey() { return std::system("command -v xdotool >/dev/null 2>&1") == 0; }
    // Presses Pause and waits until the refreshes stop.
    void pauseAndExpectFrozen(const test::TempDir& dir) {
        std::string press =
            "DISPLAY=" + server_->display() + " xdotool key --window " + std::to_string(window()) + " Pause";
        ASSERT_EQ(std::system(press.c_str()), 0);
        std::uintmax_t size = 0;
        for (int i = 0; i < 100; ++i) {
            std::this_thread::sleep_for(100ms);
            std::uintmax_t now = fs::file_size(dir.file("t.jsonl"));
            if (now == size && i > 5) break;
            size = now;
        }
        std::this_thread::sleep_for(500ms);
        EXPECT_EQ(fs::file_size(dir.file("t.jsonl")), size) << "the Pause key did not freeze the run";
    }
    void closeAndExpectACleanEnd(const test::TempDir& dir) {
        connection_->askToClose(window());
        EXPECT_EQ(child_->wait(20).status, 0);
        EXPECT_EQ(child_->err(), "");
        checkAllCaptures(dir);
        std::string rec = test::readFile(dir.file("r.txt"));
        EXPECT_NE(rec.find(" end\n"), std::string::npos) << "the recording does not say that the run was ended";
    }

    std::unique_ptr<test::PrivateXServer> server_;
    std::unique_ptr<test::X11Connection> connection_;
    std::unique_ptr<RunningBinary> child_;
};

TEST_F(FaultsWindow, ClosedOnTheAttractScreen) {
    test::TempDir dir;
    if (!open(dir, {})) return skipWithoutWindow();
    ASSERT_TRUE(traced(dir, 40)) << child_->err();
    closeAndExpectACleanEnd(dir);
    EXPECT_EQ(test::readFile(dir.file("t.jsonl")).find("\"lives\":3"), std::string::npos) << "a game was started";
}

TEST_F(FaultsWindow, ClosedDuringPlay) {
    test::TempDir dir;
    if (!open(dir, {"--autoplay"})) return skipWithoutWindow();
    ASSERT_TRUE(traced(dir, 400)) << child_->err();
    closeAndExpectACleanEnd(dir);
    EXPECT_NE(test::readFile(dir.file("t.jsonl")).find("\"lives\":3"), std::string::npos) << "no game was played";
}

TEST_F(FaultsWindow, ClosedWhilePaused) {
    if (!havePauseKey()) GTEST_SKIP() << "xdotool is not installed";
    test::TempDir dir;
    if (!open(dir, {"--autoplay"})) return skipWithoutWindow();
    ASSERT_TRUE(traced(dir, 200)) << child_->err();
    pauseAndExpectFrozen(dir);
    closeAndExpectACleanEnd(dir);
}

// SIGTERM, SIGHUP, SIGQUIT and SIGINT end the windowed run as closing the
// window does, paused or not.
TEST_F(FaultsWindow, EndSignalsEndTheWindowedRunLikeClosingIt) {
    for (int signal : {SIGTERM, SIGHUP, SIGQUIT, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        test::TempDir dir;
        if (!open(dir, {"--autoplay"})) return skipWithoutWindow();
        ASSERT_TRUE(traced(dir, 150)) << child_->err();
        if (signal == SIGHUP && havePauseKey()) pauseAndExpectFrozen(dir);
        kill(child_->pid(), signal);
        EXPECT_EQ(child_->wait(20).status, 0);
        EXPECT_EQ(child_->err(), "");
        checkAllCaptures(dir);
        EXPECT_NE(test::readFile(dir.file("r.txt")).find(" end\n"), std::string::npos);
    }
}

// SIGKILL in the window: the captures were written as the game went, a
// tenth of a second or so at a time, and the recording key by key.
TEST_F(FaultsWindow, AKilledWindowedRunHasWrittenItsCapturesAsItWent) {
    test::TempDir dir;
    if (!open(dir, {"--autoplay"})) return skipWithoutWindow();
    ASSERT_TRUE(traced(dir, 100)) << child_->err();
    // The trace grows every tenth of a second or so; one held until a
    // buffer is full would stand still for over a second at a time.
    std::uintmax_t size = fs::file_size(dir.file("t.jsonl"));
    auto grew = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration longest{};
    for (auto end = grew + 2s; std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(5ms);
        std::uintmax_t now = fs::file_size(dir.file("t.jsonl"));
        if (now == size) continue;
        size = now;
        longest = std::max(longest, std::chrono::steady_clock::now() - grew);
        grew = std::chrono::steady_clock::now();
    }
    EXPECT_LT(longest, 400ms);
    kill(child_->pid(), SIGKILL);
    EXPECT_EQ(child_->wait(20).status, 128 + SIGKILL);
    checkAllCaptures(dir, Ending::Killed);
    expectRecordingReplaysTheTrace(dir);
}

// The X server goes away under the window: one message, the captures
// closed whole, no dump left as an empty file, exit status 1.
TEST_F(FaultsWindow, LosingTheDisplayEndsWithOneMessageAndTheCapturesWhole) {
    test::TempDir dir;
    const std::string never = dir.file("never.json");
    if (!open(dir, {"--autoplay", "--state", "999999:" + never})) return skipWithoutWindow();
    ASSERT_TRUE(traced(dir, 150)) << child_->err();
    server_->kill();
    EXPECT_EQ(child_->wait(20).status, 1);
    EXPECT_EQ(child_->err(), "retrace: the display connection was lost\nretrace: " + never +
                                 ": not written: the run ended before refresh 999999\n");
    checkAllCaptures(dir);
    EXPECT_FALSE(fs::exists(never));
}

TEST_F(FaultsWindow, NoAudioDeviceSaysSoAndPlaysOnSilentlyWithTheCapturesWhole) {
    test::TempDir dir;
    if (!open(dir, {"--autoplay", "--refreshes", "150"}, "no-such-driver")) return skipWithoutWindow();
    EXPECT_EQ(child_->wait(30).status, 0);
    std::string err = child_->err();
    EXPECT_EQ(lineCount(err, "\n"), 1) << err;
    EXPECT_EQ(err.rfind("retrace: no sound: ", 0), 0u) << err;
    checkAllCaptures(dir);
    EXPECT_EQ(test::checkTrace(dir.file("t.jsonl")), 150);
}

}  // namespace
}  // namespace retrace
