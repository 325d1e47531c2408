// The ways a user's run can go wrong, through the retrace binary: each ends
// with a clear message and the exit status it promises, and every capture
// file is complete (WAV header valid with the lengths of the samples it
// holds, DRO header counting the pairs and milliseconds it holds, trace and
// recording made of whole lines).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/script.hpp"
#include "machine/time.hpp"
#include "support/app_run.hpp"
#include "support/proof_x11.hpp"

namespace retrace {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// --- running the binary with the environment and limits a fault needs ---

struct Launch {
    std::vector<std::string> args;
    std::vector<std::string> set;    // NAME=VALUE
    std::vector<std::string> unset;  // NAME
    long fileSizeLimit = -1;         // bytes; a write beyond fails with EFBIG, as on a full disk
};

class Child {
public:
    Child(const Launch& launch, const test::TempDir& dir) : out_(dir.file("stdout.txt")), err_(dir.file("stderr.txt")) {
        pid_ = fork();
        if (pid_ == 0) {
            for (const auto& name : launch.unset) unsetenv(name.c_str());
            for (const auto& setting : launch.set) putenv(strdup(setting.c_str()));
            if (launch.fileSizeLimit >= 0) {
                rlimit limit{rlim_t(launch.fileSizeLimit), rlim_t(launch.fileSizeLimit)};
                setrlimit(RLIMIT_FSIZE, &limit);
                signal(SIGXFSZ, SIG_IGN);
            }
            int in = open("/dev/null", O_RDONLY);
            int out = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(in, 0), dup2(out, 1), dup2(err, 2);
            std::vector<char*> argv{const_cast<char*>(RETRACE_BINARY)};
            for (const auto& a : launch.args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(RETRACE_BINARY, argv.data());
            _exit(127);
        }
    }
    ~Child() {
        if (pid_ > 0 && !done_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    bool running() {
        if (done_) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            done_ = true;
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return !done_;
    }
    // The exit status (128 + signal when killed); kills it after `timeout`.
    int wait(std::chrono::seconds timeout = 120s) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (running()) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid_, SIGKILL);
                ADD_FAILURE() << "retrace did not end in time";
            }
            std::this_thread::sleep_for(10ms);
        }
        return status_;
    }
    std::string err() const { return test::readFile(err_); }

private:
    std::string out_, err_;
    pid_t pid_ = -1;
    bool done_ = false;
    int status_ = -1;
};

int runToEnd(const Launch& launch, std::string* err = nullptr) {
    test::TempDir dir;
    Child child(launch, dir);
    int status = child.wait();
    if (err) *err = child.err();
    return status;
}

// Waits until `path` holds at least `bytes` bytes, or `child` has ended.
bool waitForFile(Child& child, const std::string& path, std::uintmax_t bytes, std::chrono::seconds timeout = 30s) {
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

// --- what a complete capture is ---

std::uint32_t u32(const std::string& d, std::size_t at) {
    return std::uint32_t(std::uint8_t(d[at])) | std::uint32_t(std::uint8_t(d[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(d[at + 2])) << 16 | std::uint32_t(std::uint8_t(d[at + 3])) << 24;
}
std::uint16_t u16(const std::string& d, std::size_t at) {
    return std::uint16_t(std::uint8_t(d[at]) | std::uint8_t(d[at + 1]) << 8);
}

// A valid RIFF WAVE whose chunk lengths add up to the file; returns its sample frames.
std::int64_t checkWav(const std::string& path) {
    std::string d = test::readFile(path);
    SCOPED_TRACE(path);
    if (d.size() < 44 || d.compare(0, 4, "RIFF") != 0 || d.compare(8, 4, "WAVE") != 0) {
        ADD_FAILURE() << "not a WAV file (" << d.size() << " bytes)";
        return -1;
    }
    EXPECT_EQ(u32(d, 4), d.size() - 8) << "the RIFF length";
    std::size_t at = 12;
    std::uint16_t blockAlign = 0;
    std::int64_t frames = -1;
    while (at + 8 <= d.size()) {
        std::string id = d.substr(at, 4);
        std::uint32_t size = u32(d, at + 4);
        if (at + 8 + size > d.size()) {
            ADD_FAILURE() << "chunk " << id << " runs past the end of the file";
            return -1;
        }
        if (id == "fmt ") blockAlign = u16(d, at + 8 + 12);
        if (id == "data") {
            EXPECT_NE(blockAlign, 0) << "data before fmt";
            if (blockAlign) {
                EXPECT_EQ(size % blockAlign, 0u) << "a sample frame cut in half";
                frames = size / blockAlign;
            }
        }
        at += 8 + size + (size & 1);
    }
    EXPECT_EQ(at, d.size()) << "bytes after the last chunk";
    EXPECT_GE(frames, 0) << "no data chunk";
    return frames;
}

// A DRO 2.0 whose header counts the pairs it holds and the milliseconds of
// its delays; returns the milliseconds.
std::int64_t checkDro(const std::string& path) {
    std::string d = test::readFile(path);
    SCOPED_TRACE(path);
    if (d.size() < 26 || d.compare(0, 8, "DBRAWOPL") != 0) {
        ADD_FAILURE() << "not a DRO file";
        return -1;
    }
    EXPECT_EQ(u16(d, 8), 2);
    std::uint32_t pairs = u32(d, 12), ms = u32(d, 16);
    std::size_t codemap = std::uint8_t(d[25]);
    std::size_t start = 26 + codemap;
    std::uint8_t shortDelay = std::uint8_t(d[23]), longDelay = std::uint8_t(d[24]);
    if (start + 2 * std::size_t(pairs) > d.size()) {
        ADD_FAILURE() << "the header counts " << pairs << " pairs, the file holds " << (d.size() - start) / 2;
        return -1;
    }
    EXPECT_EQ(d.size(), start + 2 * std::size_t(pairs)) << "bytes that the header does not count";
    std::int64_t delays = 0;
    for (std::size_t i = start; i < start + 2 * std::size_t(pairs); i += 2) {
        std::uint8_t code = std::uint8_t(d[i]), value = std::uint8_t(d[i + 1]);
        if (code == shortDelay) delays += value + 1;
        else if (code == longDelay) delays += (value + 1) * 256;
        else EXPECT_LT(code, codemap) << "a code outside the codemap at byte " << i;
    }
    EXPECT_EQ(delays, std::int64_t(ms)) << "the header's milliseconds";
    return ms;
}

// Whole JSON lines, one per refresh from 0 on; returns the number of lines.
std::int64_t checkTrace(const std::string& path) {
    std::string d = test::readFile(path);
    SCOPED_TRACE(path);
    if (d.empty()) return 0;
    EXPECT_EQ(d.back(), '\n') << "the last line is cut off";
    std::int64_t n = 0;
    std::size_t at = 0;
    while (at < d.size()) {
        std::size_t end = d.find('\n', at);
        if (end == std::string::npos) break;
        auto line = nlohmann::json::parse(d.substr(at, end - at), nullptr, false);
        if (line.is_discarded()) {
            ADD_FAILURE() << "line " << n + 1 << " is not JSON";
            return n;
        }
        EXPECT_EQ(line.value("refresh", std::int64_t(-1)), n);
        ++n;
        at = end + 1;
    }
    return n;
}

// A recording that parses as a script, ending in a whole line.
void checkRecording(const std::string& path) {
    std::string d = test::readFile(path);
    SCOPED_TRACE(path);
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(d.back(), '\n') << "the last line is cut off";
    EXPECT_NO_THROW(parseScript(d, path));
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

std::vector<std::string> captureArgs(const test::TempDir& dir) {
    return {"--trace", dir.file("t.jsonl"), "--wav", dir.file("w.wav"), "--dro", dir.file("d.dro"),
            "--record", dir.file("r.txt"), "--opl-log", dir.file("l.log")};
}

// The register log holds whole "REFRESH RR VV" lines only.
void checkOplLog(const std::string& path) {
    std::string d = test::readFile(path);
    SCOPED_TRACE(path);
    if (d.empty()) return;
    EXPECT_EQ(d.back(), '\n') << "the last line is cut off";
}

void checkAllCaptures(const test::TempDir& dir, bool soundLengthMatches = true) {
    checkOplLog(dir.file("l.log"));
    std::int64_t lines = checkTrace(dir.file("t.jsonl"));
    std::int64_t frames = checkWav(dir.file("w.wav"));
    std::int64_t ms = checkDro(dir.file("d.dro"));
    checkRecording(dir.file("r.txt"));
    if (soundLengthMatches) {
        EXPECT_GT(lines, 0);
        expectSoundLength(frames, ms, lines - 1);
    }
}

// --- headless faults ---

TEST(Faults, SigtermEndsTheRunNormallyWithEveryCaptureComplete) {
    test::TempDir dir;
    Launch launch;
    launch.args = {"--headless", "--autoplay", "--refreshes", "1000000000"};
    for (auto& a : captureArgs(dir)) launch.args.push_back(a);
    Child child(launch, dir);
    ASSERT_TRUE(waitForFile(child, dir.file("t.jsonl"), 2'000'000)) << child.err();
    kill(child.pid(), SIGTERM);
    EXPECT_EQ(child.wait(), 0);
    EXPECT_EQ(child.err(), "");
    checkAllCaptures(dir);
    std::string rec = test::readFile(dir.file("r.txt"));
    EXPECT_NE(rec.find(" end\n"), std::string::npos) << "the recording does not say that the run was ended";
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
    launch.args = {"--headless", "--autoplay", "--refreshes", "500", "--trace", dir.file("t.jsonl"),
                   GetParam().option, value};
    std::string err;
    EXPECT_EQ(runToEnd(launch, &err), 2);
    EXPECT_EQ(err.rfind("retrace: " + bad + ": No such file or directory", 0), 0u) << err;
    EXPECT_EQ(lineCount(err, "\n"), 1) << err;
    // Nothing ran: the good trace beside it holds no refresh.
    std::error_code ec;
    EXPECT_EQ(fs::exists(dir.file("t.jsonl")) ? fs::file_size(dir.file("t.jsonl"), ec) : 0u, 0u);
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

TEST(Faults, AFullDiskStopsEachCaptureOnceWithAMessageAndTheGameGoesOn) {
    // Every capture reaches the limit: each reports once, naming its file,
    // and holds whatever it had up to there, complete.
    test::TempDir dir;
    Launch launch;
    launch.args = {"--headless", "--autoplay", "--refreshes", "30000"};
    for (auto& a : captureArgs(dir)) launch.args.push_back(a);
    launch.fileSizeLimit = 16 * 1024;
    std::string err;
    EXPECT_EQ(runToEnd(launch, &err), 0) << err;
    for (const char* file : {"t.jsonl", "w.wav", "d.dro", "r.txt", "l.log"})
        EXPECT_EQ(lineCount(err, dir.file(file) + ": "), 1) << file << " in:\n" << err;
    EXPECT_EQ(lineCount(err, "\n"), 5) << err;
    EXPECT_NE(err.find("File too large"), std::string::npos) << err;
    checkAllCaptures(dir, false);
}

TEST(Faults, DevFullIsReportedOnceAndTheRunGoesOnOrStopsBeforeItStarts) {
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    // Text captures fail on their first write, in the run; the sound
    // captures write their header when they are opened, before the run.
    const Case cases[] = {
        {{"--trace", "/dev/full"}, 0},      {{"--record", "/dev/full"}, 0},
        {{"--opl-log", "/dev/full"}, 0},    {{"--dro", "/dev/full"}, 2},
        {{"--wav", "/dev/full"}, 2},        {{"--state", "100:/dev/full"}, 0},
        {{"--screenshot", "100:/dev/full"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        Launch launch;
        launch.args = {"--headless", "--autoplay", "--refreshes", "300"};
        for (auto& a : c.args) launch.args.push_back(a);
        std::string err;
        EXPECT_EQ(runToEnd(launch, &err), c.status) << err;
        EXPECT_EQ(lineCount(err, "retrace: /dev/full: "), 1) << err;
        EXPECT_EQ(lineCount(err, "\n"), 1) << err;
    }
}

TEST(Faults, NoDisplayEndsWithStatus1AndSaysToUseHeadless) {
    test::TempDir dir;
    Launch launch;
    launch.args = {"--refreshes", "100", "--trace", dir.file("t.jsonl")};
    // No XDG_RUNTIME_DIR either: libwayland's own complaint about it stays
    // off stderr while the drivers are tried.
    launch.unset = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "XDG_RUNTIME_DIR"};
    launch.set = {"SDL_AUDIODRIVER=dummy"};
    std::string err;
    EXPECT_EQ(runToEnd(launch, &err), 1);
    auto at = err.find("retrace: cannot open a window: ");
    ASSERT_EQ(at, 0u) << err;
    EXPECT_EQ(lineCount(err, "\n"), 1) << err;
    std::string line = err.substr(at, err.find('\n', at) - at);
    EXPECT_EQ(line.substr(line.size() - std::string("; use --headless to run without one").size()),
              "; use --headless to run without one")
        << line;
    // Nothing was run, so no refresh was traced.
    std::error_code ec;
    EXPECT_EQ(fs::exists(dir.file("t.jsonl")) ? fs::file_size(dir.file("t.jsonl"), ec) : 0u, 0u);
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
        launch.set = {"DISPLAY=" + server_->display(), "SDL_AUDIODRIVER=" + audio,
                      "XDG_RUNTIME_DIR=" + dir.path().string(), "ASAN_OPTIONS=detect_leaks=0"};
        launch.unset = {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
        child_ = std::make_unique<Child>(launch, dir);
        return connection_->waitForMap(std::chrono::milliseconds(15'000)).has_value();
    }
    void skipWithoutWindow() {
        int status = child_->wait();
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
    void closeAndExpectACleanEnd(const test::TempDir& dir) {
        connection_->askToClose(window());
        EXPECT_EQ(child_->wait(20s), 0);
        EXPECT_EQ(child_->err(), "");
        checkAllCaptures(dir);
        std::string rec = test::readFile(dir.file("r.txt"));
        EXPECT_NE(rec.find(" end\n"), std::string::npos) << "the recording does not say that the run was ended";
    }

    std::unique_ptr<test::PrivateXServer> server_;
    std::unique_ptr<test::X11Connection> connection_;
    std::unique_ptr<Child> child_;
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
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    test::TempDir dir;
    if (!open(dir, {"--autoplay"})) return skipWithoutWindow();
    ASSERT_TRUE(traced(dir, 200)) << child_->err();
    std::string press = "DISPLAY=" + server_->display() + " xdotool key --window " + std::to_string(window()) + " Pause";
    ASSERT_EQ(std::system(press.c_str()), 0);
    // Frozen: the refreshes stop.
    std::uintmax_t size = 0;
    for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(100ms);
        std::uintmax_t now = fs::file_size(dir.file("t.jsonl"));
        if (now == size && i > 5) break;
        size = now;
    }
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(fs::file_size(dir.file("t.jsonl")), size) << "the Pause key did not freeze the run";
    closeAndExpectACleanEnd(dir);
}

TEST_F(FaultsWindow, SigtermEndsTheWindowedRunLikeClosingIt) {
    test::TempDir dir;
    if (!open(dir, {"--autoplay"})) return skipWithoutWindow();
    ASSERT_TRUE(traced(dir, 150)) << child_->err();
    kill(child_->pid(), SIGTERM);
    EXPECT_EQ(child_->wait(20s), 0);
    EXPECT_EQ(child_->err(), "");
    checkAllCaptures(dir);
    EXPECT_NE(test::readFile(dir.file("r.txt")).find(" end\n"), std::string::npos);
}

TEST_F(FaultsWindow, NoAudioDeviceSaysSoAndPlaysOnSilentlyWithTheCapturesWhole) {
    test::TempDir dir;
    if (!open(dir, {"--autoplay", "--refreshes", "150"}, "no-such-driver")) return skipWithoutWindow();
    EXPECT_EQ(child_->wait(30s), 0);
    std::string err = child_->err();
    EXPECT_EQ(lineCount(err, "\n"), 1) << err;
    EXPECT_EQ(err.rfind("retrace: no sound: ", 0), 0u) << err;
    checkAllCaptures(dir);
    EXPECT_EQ(checkTrace(dir.file("t.jsonl")), 150);
}

}  // namespace
}  // namespace retrace
