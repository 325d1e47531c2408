// SPDX-License-Identifier: GPL-2.0-or-later
// The port around the game, in a real window on a private X server with a
// real window manager (openbox), driven through the X server's test
// extension (xdotool) and read back from the window's pixels (import): the
// port's display shows in the window and never in the screenshots or the
// trace; P pauses and Escape during the pause ends the game; Escape holds
// the game and asks before it quits, and the first is not recorded; every
// panel goes without a trace (a focus pause ended by a click, P and P, F9
// and F9, a resize), with our own renderer and SDL's; Alt held through the
// window manager's menu is let go; the pointer hides; a scale too large for
// the screen is made to fit.
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "machine/machine.hpp"
#include "picture/layout.hpp"
#include "picture/osd_text.hpp"
#include "picture/scaling.hpp"
#include "support/app_run.hpp"
#include "support/proof_x11.hpp"

// Xlib last: its macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace retrace {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool have(const char* tool) {
    return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

// Waits for `done`, looking every 10 ms, for at most `timeout`.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

std::uintmax_t sizeOf(const std::string& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return ec ? 0 : size;
}

// The trace's whole lines.
std::vector<std::string> traceLines(const std::string& path) {
    std::string text = test::readFile(path);
    if (const auto end = text.rfind('\n'); end != std::string::npos) text.resize(end + 1);
    else text.clear();
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

long field(const std::string& line, const std::string& name) {
    const auto at = line.find("\"" + name + "\":");
    return at == std::string::npos ? -1 : std::stol(line.substr(at + name.size() + 3));
}

struct Image {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;  // 0xRRGGBB
    std::uint32_t at(int x, int y) const { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

Image readPng(const std::string& path) {
    Image out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return out;
    out.width = int(image.width);
    out.height = int(image.height);
    out.pixels.resize(std::size_t(out.width) * std::size_t(out.height));
    for (std::size_t i = 0; i < out.pixels.size(); ++i)
        out.pixels[i] = std::uint32_t(rgb[3 * i]) << 16 | std::uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
    return out;
}

// The pixels of the port's text colour in a part of an image.
int textPixels(const Image& image, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(image.height, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(image.width, x1); ++x)
            if (image.at(x, y) == (PANEL_TEXT & 0xFFFFFFu)) ++n;
    return n;
}

// A private X server, with openbox managing its windows when asked.
class Desktop {
public:
    explicit Desktop(const std::string& screen = "1280x1024x24", bool manager = true) {
        server_ = test::PrivateXServer::start(screen);
        if (!server_) return;
        x11_ = std::make_unique<test::X11Connection>(server_->number());
        x11_->watchRootWindows();
        if (!manager) return;
        wm_ = fork();
        if (wm_ == 0) {
            setenv("DISPLAY", server_->display().c_str(), 1);
            setenv("HOME", "/nonexistent", 1);  // openbox's own defaults, not a user's settings
            freopen("/dev/null", "w", stdout);
            freopen("/dev/null", "w", stderr);
            execlp("openbox", "openbox", static_cast<char*>(nullptr));
            _exit(127);
        }
        // Ready once it says it manages the screen and frames a window.
        ready_ = waitFor(
            [this] { return sh("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'") == 0; }, 15s);
        ready_ = ready_ && framesWindows();
    }
    ~Desktop() {
        if (wm_ > 0) {
            kill(wm_, SIGTERM);
            waitpid(wm_, nullptr, 0);
        }
    }
    bool up() const { return server_ && (wm_ < 0 || ready_); }
    test::X11Connection& x11() { return *x11_; }
    const std::string& display() const { return server_->display(); }
    // A command with DISPLAY set to this server; its exit status.
    int sh(const std::string& command) const { return std::system(("DISPLAY=" + display() + " " + command).c_str()); }
    // The window titled `title` (found under a window manager's frame too),
    // the newest when there are several; 0 when none comes.
    std::uint32_t findWindow(const std::string& title, std::chrono::milliseconds timeout) const {
        std::uint32_t found = 0;
        waitFor(
            [&] {
                FILE* p = popen(
                    ("DISPLAY=" + display() + " xdotool search --name '^" + title + "' 2>/dev/null").c_str(), "r");
                if (!p) return false;
                char line[64] = {};
                while (std::fgets(line, sizeof line, p)) found = std::uint32_t(std::strtoul(line, nullptr, 10));
                pclose(p);
                return found != 0;
            },
            timeout);
        return found;
    }
    // Has the window manager give the window titled retrace the focus (the
    // keys of the test extension go to it); false when it does not.
    bool focus() const {
        return waitFor(
            [this] {
                const std::uint32_t window = findWindow("retrace", 5'000ms);
                if (window == 0) return false;
                FILE* p = popen(("DISPLAY=" + display() + " xdotool getactivewindow 2>/dev/null").c_str(), "r");
                char line[64] = {};
                const bool got = p && std::fgets(line, sizeof line, p);
                if (p) pclose(p);
                if (got && std::uint32_t(std::strtoul(line, nullptr, 10)) == window) return true;
                sh("xdotool windowactivate " + std::to_string(window) + " >/dev/null 2>&1");
                return false;
            },
            30s);
    }
    // The pixels of the window titled retrace, looked up now: SDL's renderer
    // may have made the first window again for OpenGL.
    Image capture(const std::string& file) const {
        const std::uint32_t window = findWindow("retrace", 5'000ms);
        if (window == 0) return {};
        if (sh("timeout 30 import -silent -window " + std::to_string(window) + " -depth 8 png24:" + file) != 0)
            return {};
        return readPng(file);
    }

private:
    // Openbox says it manages the screen before it handles the first
    // window: on its first start in a new system a window mapped in between
    // stays unmanaged and unmapped (and SDL waits for ever for it to show).
    // So a window of our own is mapped, again now and then, until it has
    // openbox's frame around it.
    bool framesWindows() const {
        Display* x = XOpenDisplay(display().c_str());
        if (!x) return false;
        const Window root = DefaultRootWindow(x);
        const Window probe = XCreateSimpleWindow(x, root, 0, 0, 16, 16, 0, 0, 0);
        int tries = 0;
        const bool framed = waitFor(
            [&] {
                if (tries++ % 20 == 0) XMapWindow(x, probe);
                XSync(x, False);
                Window top = 0, parent = 0, *children = nullptr;
                unsigned count = 0;
                if (!XQueryTree(x, probe, &top, &parent, &children, &count)) return false;
                if (children) XFree(children);
                return parent != root;
            },
            15s);
        XDestroyWindow(x, probe);
        XCloseDisplay(x);
        return framed;
    }

    std::unique_ptr<test::PrivateXServer> server_;
    std::unique_ptr<test::X11Connection> x11_;
    pid_t wm_ = -1;
    bool ready_ = false;
};

class PortWindow : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "openbox", "xdotool", "import", "xprop"})
            if (!have(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    // The windowed run's environment: a home of its own (its state and
    // pictures folders), no sound device. Under the sanitizers the leak
    // check stays off, as in faults_test.cpp: the X11 libraries that SDL
    // loads and unloads leave allocations LeakSanitizer cannot name.
    std::vector<std::string> environment(const Desktop& desktop) const {
        return {"DISPLAY=" + desktop.display(),
                "SDL_VIDEODRIVER=x11",
                "SDL_AUDIODRIVER=dummy",
                "ASAN_OPTIONS=detect_leaks=0",
                "HOME=" + home.path().string(),
                "XDG_STATE_HOME=" + home.file("state"),
                "XDG_RUNTIME_DIR=" + home.path().string(),
                "XDG_CONFIG_HOME=" + home.file("config")};
    }
    // Starts retrace and waits for its window; 0 when none came.
    std::uint32_t open(Desktop& desktop, const std::vector<std::string>& args) {
        run = std::make_unique<test::RunningBinary>(args, environment(desktop));
        return desktop.findWindow("retrace", 15'000ms);
    }
    // Waits until the trace holds `lines` whole lines.
    bool traced(const std::string& trace, std::size_t lines, std::chrono::milliseconds timeout = 30s) {
        return waitFor([&] { return traceLines(trace).size() >= lines; }, timeout);
    }
    // Once the game runs, gives the window the focus and starts a game
    // with Space (the key help goes).
    void startAGame(Desktop& desktop, const std::string& trace) {
        ASSERT_TRUE(traced(trace, 60)) << "the game did not run: " << run->wait(1).err;
        ASSERT_TRUE(desktop.focus()) << "the window did not get the focus";
        ASSERT_EQ(desktop.sh("xdotool key space"), 0);
        ASSERT_TRUE(waitFor([&] { return field(traceLines(trace).back(), "lives") == 3; }, 10s));
    }
    // Waits until the trace stops growing: frozen.
    std::size_t frozen(const std::string& trace) {
        std::size_t last = 0;
        int still = 0;
        waitFor(
            [&] {
                const std::size_t now = traceLines(trace).size();
                still = now == last ? still + 1 : 0;
                last = now;
                return still >= 30;  // 300 ms, 20 refreshes, without a line
            },
            20s);
        return last;
    }

    test::TempDir home;
    std::unique_ptr<test::RunningBinary> run;
};

// P pauses; the pause says so over the picture, and so do the key help and
// the best score kept, in the window only: the screenshots of the same
// refreshes and the trace are those of a headless run. Escape during the
// pause ends the program through the game's Escape. With our own renderer
// and with SDL's.
class PortDisplay : public PortWindow, public ::testing::WithParamInterface<const char*> {};

TEST_P(PortDisplay, ShowsInTheWindowOnlyAndEscapeEndsThePause) {
    Desktop desktop;
    ASSERT_TRUE(desktop.up()) << "no X server with openbox";
    fs::create_directories(home.path() / "state" / "retrace");
    test::writeFile(home.file("state/retrace/high-score"), "1230\n");
    test::TempDir dir;
    const std::string trace = dir.file("t.jsonl");
    constexpr int FIRST = 60, SHOTS = 600;
    auto shot = [&](int n) { return dir.file("s" + std::to_string(n) + ".png"); };
    std::vector<std::string> args = {"--seed",           "1",          "--clock",  "12:00:00", "--scale", "2",
                                     "--no-focus-pause", "--renderer", GetParam(), "--trace",  trace};
    for (int n = FIRST; n < FIRST + SHOTS; ++n)
        args.insert(args.end(), {"--screenshot", std::to_string(n) + ":" + shot(n)});
    const std::uint32_t window = open(desktop, args);
    ASSERT_NE(window, 0u) << "no window";
    ASSERT_TRUE(waitFor([&] { return sizeOf(shot(FIRST + 10)) > 0; }, 30s));
    ASSERT_TRUE(desktop.focus()) << "the window did not get the focus";

    ASSERT_EQ(desktop.sh("xdotool key p"), 0);
    // Frozen: no screenshot more (the trace's lines may wait in its buffer).
    std::size_t still = 0;
    int shown = FIRST;
    waitFor(
        [&] {
            int last = FIRST;
            while (last + 1 < FIRST + SHOTS && sizeOf(shot(last + 1)) > 0) ++last;
            still = last == shown ? still + 1 : 0;
            shown = last;
            return still >= 30;
        },
        20s);
    while (shown + 1 < FIRST + SHOTS && sizeOf(shot(shown + 1)) > 0) ++shown;
    ASSERT_LT(shown, FIRST + SHOTS - 1) << "P did not pause";
    const Image got = desktop.capture(dir.file("window.png"));
    ASSERT_EQ(got.width, 640);
    ASSERT_EQ(got.height, 480);

    // Escape during the pause: the game ends itself, at once.
    ASSERT_EQ(desktop.sh("xdotool key Escape"), 0);
    const test::RunResult result = run->wait(30);
    EXPECT_EQ(result.status, 0) << result.err.substr(0, 2000);
    // Nothing said but the screenshots of the refreshes never reached.
    std::size_t said = 0;
    for (std::size_t at = 0; at < result.err.size(); at = result.err.find('\n', at) + 1) {
        const std::string line = result.err.substr(at, result.err.find('\n', at) - at);
        if (line.find(": not written: the run ended before refresh ") == std::string::npos) ++said;
    }
    EXPECT_EQ(said, 0u) << result.err.substr(0, 2000);
    const std::vector<std::string> windowTrace = traceLines(trace);
    EXPECT_EQ(windowTrace.back().find("\"quitRequested\":-1"), std::string::npos) << "Escape was read at once";

    // The window: the picture, the pause message in the middle and the key
    // help at the foot; nothing else (the game's HIGH starts from the best
    // score kept, so the window shows no best of its own).
    const Image screen = readPng(shot(shown));
    ASSERT_EQ(screen.width * screen.height, SCREEN_BYTES);
    const Rect dest = screenLayout(got.width, got.height, true).dest;
    std::vector<std::uint32_t> expected(got.pixels.size(), 0);
    scalePicture(screen.pixels.data(), dest.w, dest.h, expected.data() + dest.y * got.width + dest.x, got.width);
    for (std::uint32_t p : screen.pixels) ASSERT_NE(p, PANEL_TEXT & 0xFFFFFFu) << "the text colour is the game's";
    EXPECT_GT(textPixels(got, 0, 200, 640, 280), 300) << "no pause message in the middle";
    EXPECT_GT(textPixels(got, 0, 360, 640, 480), 300) << "no key help at the foot";
    EXPECT_EQ(textPixels(got, 480, 0, 640, 40), 0) << "a best score of the window's own at the top right";
    int differ = 0, outside = 0;
    for (int y = 0; y < got.height; ++y)
        for (int x = 0; x < got.width; ++x) {
            const std::uint32_t a = got.at(x, y),
                                b = expected[std::size_t(y) * std::size_t(got.width) + std::size_t(x)];
            int off = 0;
            for (int s : {0, 8, 16}) off = std::max(off, std::abs(int(a >> s & 0xFF) - int(b >> s & 0xFF)));
            if (off <= 1) continue;
            ++differ;
            const bool panel = (y >= 200 && y < 280) || y >= 360;
            if (!panel) ++outside;
        }
    EXPECT_GT(differ, 1000);
    EXPECT_EQ(outside, 0) << "the picture differs from the screenshot away from the panels";

    // The same refreshes headless, from the same best score (the game's HIGH
    // starts from it): the same screenshots and the same trace.
    const std::string headlessTrace = dir.file("h.jsonl");
    test::writeFile(dir.file("best"), "1230\n");
    const test::RunResult headless = test::runRetraceBinary(
        {"--headless", "--seed", "1", "--refreshes", std::to_string(windowTrace.size()), "--trace", headlessTrace,
         "--screenshot", std::to_string(shown) + ":" + dir.file("h.png"), "--high-score-file", dir.file("best")});
    ASSERT_EQ(headless.status, 0) << headless.err;
    const std::vector<std::string> same = traceLines(headlessTrace);
    ASSERT_EQ(same.size(), windowTrace.size());
    for (std::size_t i = 0; i + 1 < same.size(); ++i) ASSERT_EQ(same[i], windowTrace[i]) << "refresh " << i;
    EXPECT_EQ(test::readFile(dir.file("h.png")), test::readFile(shot(shown)));
    EXPECT_EQ(test::readFile(home.file("state/retrace/high-score")), "1230\n");
}

INSTANTIATE_TEST_SUITE_P(Renderers, PortDisplay, ::testing::Values("own", "sdl"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// The first Escape holds the game and asks, and goes nowhere (not even
// into the recording); any other key goes on, and is not typed either; a
// second Escape within two seconds ends the program, one later only asks
// again.
TEST_F(PortWindow, EscapeHoldsTheGameAndQuitsOnlyWhenPressedTwiceWithinTwoSeconds) {
    Desktop desktop;
    ASSERT_TRUE(desktop.up()) << "no X server with openbox";
    test::TempDir dir;
    const std::string trace = dir.file("t.jsonl"), record = dir.file("r.txt");
    const std::uint32_t window =
        open(desktop, {"--scale", "2", "--no-focus-pause", "--trace", trace, "--record", record});
    ASSERT_NE(window, 0u) << "no window";
    ASSERT_NO_FATAL_FAILURE(startAGame(desktop, trace));
    const Image before = desktop.capture(dir.file("before.png"));
    EXPECT_EQ(textPixels(before, 0, 0, 640, 480), 0) << "text over the game before Escape";

    ASSERT_EQ(desktop.sh("xdotool key Escape"), 0);
    const std::size_t held = frozen(trace);
    const Image asking = desktop.capture(dir.file("asking.png"));
    EXPECT_GT(textPixels(asking, 0, 180, 640, 300), 200) << "no question in the middle of the window";
    ASSERT_EQ(desktop.sh("xdotool key x"), 0);  // goes on
    ASSERT_TRUE(traced(trace, held + 30)) << "another key did not go on";
    EXPECT_EQ(textPixels(desktop.capture(dir.file("on.png")), 0, 0, 640, 480), 0) << "the question stayed";

    ASSERT_EQ(desktop.sh("xdotool key Escape"), 0);
    frozen(trace);
    std::this_thread::sleep_for(2500ms);
    ASSERT_EQ(desktop.sh("xdotool key Escape"), 0);  // more than two seconds later: it asks again,
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(run->running()) << "an Escape more than two seconds later ended the run";
    ASSERT_EQ(desktop.sh("xdotool key Escape"), 0);  // ...and this one, within two seconds, quits.
    const test::RunResult result = run->wait(30);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const std::string recording = test::readFile(record);
    std::size_t escapes = 0;
    for (std::size_t at = recording.find("type esc"); at != std::string::npos; at = recording.find("type esc", at + 1))
        ++escapes;
    EXPECT_EQ(escapes, 1u) << recording;
    EXPECT_EQ(recording.find("type x"), std::string::npos) << "the key that went on was typed";
}

// What the window shows after each step of a player's that puts a panel
// over the picture and takes it away, against the screenshot of the
// refresh it shows: nothing of a panel may be left. The program is stopped
// (SIGSTOP) while the window is read, so that the picture is one refresh's;
// a step is read a few times, as a stop can fall between two rectangles of
// one refresh, while a panel's remains stay until sprites pass.
class PanelsGo : public PortWindow, public ::testing::WithParamInterface<const char*> {
protected:
    struct Snapshot {
        Image window;
        std::size_t traced = 0;  // whole trace lines when it was read
    };
    struct Step {
        std::string name;
        std::vector<Snapshot> snapshots;
    };

    void read(Desktop& desktop, const test::TempDir& dir, const std::string& trace, const std::string& name) {
        Step step{name, {}};
        for (int i = 0; i < 3; ++i) {
            std::this_thread::sleep_for(150ms);
            ASSERT_EQ(kill(run->pid(), SIGSTOP), 0);
            Snapshot s;
            s.window = desktop.capture(dir.file(name + std::to_string(i) + ".png"));
            s.traced = traceLines(trace).size();
            ASSERT_EQ(kill(run->pid(), SIGCONT), 0);
            ASSERT_GT(s.window.width, 0) << name << ": the window could not be read";
            step.snapshots.push_back(std::move(s));
        }
        steps.push_back(std::move(step));
    }

    // The window's pixels more than a level off the scaled screenshot.
    static int wrongPixels(const Image& got, const Image& screen) {
        const Rect dest = screenLayout(got.width, got.height, true).dest;
        std::vector<std::uint32_t> expected(got.pixels.size(), 0);
        scalePicture(screen.pixels.data(), dest.w, dest.h, expected.data() + dest.y * got.width + dest.x, got.width);
        int wrong = 0;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            int off = 0;
            for (int shift : {0, 8, 16})
                off = std::max(off, std::abs(int(got.pixels[i] >> shift & 0xFF) - int(expected[i] >> shift & 0xFF)));
            if (off > 1) ++wrong;
        }
        return wrong;
    }

    std::vector<Step> steps;
};

TEST_P(PanelsGo, NoPanelLeavesATraceInTheWindow) {
    Desktop desktop;
    ASSERT_TRUE(desktop.up()) << "no X server with openbox";
    test::TempDir dir;
    const std::string trace = dir.file("t.jsonl"), record = dir.file("r.txt");
    const std::uint32_t window =
        open(desktop, {"--seed", "1", "--clock", "12:00:00", "--scale", "2", "--renderer", GetParam(), "--trace", trace,
                       "--record", record, "--capture-dir", dir.file("captures"), "--set", "keep-high-score=no"});
    ASSERT_NE(window, 0u) << "no window";
    ASSERT_NO_FATAL_FAILURE(startAGame(desktop, trace));

    // Another window over a corner of the game's, for the focus to go to.
    Display* x = XOpenDisplay(desktop.display().c_str());
    ASSERT_NE(x, nullptr);
    const Window other = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 420, 420, 0, 0, 0xFFFFFF);
    XStoreName(x, other, "other");
    XMapWindow(x, other);
    XSync(x, False);
    const std::string otherId = std::to_string(other);
    // The window as it stands now the game runs: SDL's renderer may have made
    // the window again when it began (the one found first is then gone).
    const std::uint32_t shownWindow = desktop.findWindow("retrace", 15'000ms);
    const std::string id = std::to_string(shownWindow);
    auto focusPauseEndedByAClick = [&] {
        ASSERT_EQ(desktop.sh("xdotool mousemove --window " + otherId + " 30 30 click 1"), 0);
        frozen(trace);
        const Image away = desktop.capture(dir.file("away.png"));
        EXPECT_GT(textPixels(away, 0, 180, 640, 300), 200) << "no pause box while the focus is away";
        ASSERT_EQ(desktop.sh("xdotool mousemove --window " + id + " 500 300 click 1"), 0);
        const std::size_t back = traceLines(trace).size();
        ASSERT_TRUE(traced(trace, back + 30)) << "the click did not go on";
    };

    focusPauseEndedByAClick();
    std::this_thread::sleep_for(3s);
    read(desktop, dir, trace, "focus");

    ASSERT_EQ(desktop.sh("xdotool key p"), 0);
    frozen(trace);
    ASSERT_EQ(desktop.sh("xdotool key p"), 0);
    std::this_thread::sleep_for(1s);
    read(desktop, dir, trace, "pause");

    // F9 and F9, a focus pause between them: the window is drawn anew while "REC" shows.
    ASSERT_EQ(desktop.sh("xdotool key F9"), 0);
    std::this_thread::sleep_for(1500ms);
    focusPauseEndedByAClick();
    std::this_thread::sleep_for(1s);
    ASSERT_EQ(desktop.sh("xdotool key F9"), 0);
    std::this_thread::sleep_for(3s);
    read(desktop, dir, trace, "video");

    ASSERT_EQ(desktop.sh("xdotool windowsize " + id + " 960 720"), 0);
    std::this_thread::sleep_for(1s);
    read(desktop, dir, trace, "resized");

    XDestroyWindow(x, other);
    XCloseDisplay(x);
    desktop.x11().askToClose(shownWindow);
    const test::RunResult result = run->wait(30);
    ASSERT_EQ(result.status, 0) << result.err;
    const std::size_t refreshes = traceLines(trace).size();

    // The refreshes around each reading, headless from the recording.
    std::vector<std::string> args = {"--headless", "--input", record, "--refreshes", std::to_string(refreshes)};
    std::set<std::size_t> wanted;
    for (const Step& step : steps)
        for (const Snapshot& s : step.snapshots)
            for (std::size_t n = s.traced > 3 ? s.traced - 3 : 0; n < std::min(s.traced + 20, refreshes); ++n)
                wanted.insert(n);
    auto shot = [&](std::size_t n) { return dir.file("s" + std::to_string(n) + ".png"); };
    for (std::size_t n : wanted) args.insert(args.end(), {"--screenshot", std::to_string(n) + ":" + shot(n)});
    const test::RunResult headless = test::runRetraceBinary(args);
    ASSERT_EQ(headless.status, 0) << headless.err;

    for (const Step& step : steps) {
        int fewest = -1;
        std::size_t shown = 0;
        for (const Snapshot& s : step.snapshots)
            for (std::size_t n = s.traced > 3 ? s.traced - 3 : 0; n < std::min(s.traced + 20, refreshes); ++n) {
                const int wrong = wrongPixels(s.window, readPng(shot(n)));
                if (fewest < 0 || wrong < fewest) {
                    fewest = wrong;
                    shown = n;
                }
            }
        EXPECT_EQ(fewest, 0) << "after " << step.name << ": " << fewest
                             << " pixels of the window are not the picture (nearest: refresh " << shown << ")";
    }
    EXPECT_EQ(steps.back().snapshots.back().window.width, 960);
}

INSTANTIATE_TEST_SUITE_P(Renderers, PanelsGo, ::testing::Values("own", "sdl"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// Alt held, Alt+Space opens openbox's window menu, which takes the
// keyboard: Alt is let go at once, and after the menu (Alt released in it,
// then closed with Escape) the cannon stands still.
// Backspace held goes back in time in the window: the window says so, and
// once that the game is assisted; let go, the game goes on. The trace and
// the recording hold the time line as played: the recording replays
// headless to the same trace, and its header says the game was assisted.
TEST_F(PortWindow, BackspaceHeldGoesBackAndTheRecordingReplaysTheTimeLineAsPlayed) {
    Desktop desktop;
    ASSERT_TRUE(desktop.up()) << "no X server with openbox";
    test::TempDir dir;
    const std::string trace = dir.file("t.jsonl"), record = dir.file("r.txt");
    const std::uint32_t window = open(desktop, {"--seed", "3", "--scale", "2", "--no-focus-pause", "--trace", trace,
                                                "--record", record, "--set", "confirm-quit=no"});
    ASSERT_NE(window, 0u) << "no window";
    ASSERT_NO_FATAL_FAILURE(startAGame(desktop, trace));
    ASSERT_EQ(desktop.sh("xdotool keydown alt"), 0);
    std::this_thread::sleep_for(1500ms);
    ASSERT_EQ(desktop.sh("xdotool keyup alt keydown BackSpace"), 0);
    std::this_thread::sleep_for(700ms);
    const Image rewinding = desktop.capture(dir.file("rewinding.png"));
    ASSERT_EQ(desktop.sh("xdotool keyup BackSpace"), 0);
    EXPECT_GT(textPixels(rewinding, 0, 0, 640, 480), 100) << "nothing said while rewinding";
    const std::size_t after = traceLines(trace).size();
    ASSERT_TRUE(traced(trace, after + 60)) << "the game did not go on";
    ASSERT_EQ(desktop.sh("xdotool key Escape"), 0);
    const test::RunResult result = run->wait(30);
    EXPECT_EQ(result.status, 0) << result.err;

    const std::string recording = test::readFile(record);
    EXPECT_NE(recording.substr(0, recording.find('\n')).find(" assisted yes"), std::string::npos) << recording;
    EXPECT_NE(recording.find(" assisted\n"), std::string::npos) << recording;
    const std::vector<std::string> played = traceLines(trace);
    for (std::size_t i = 0; i < played.size(); ++i)
        ASSERT_EQ(field(played[i], "refresh"), int(i)) << "the trace holds an abandoned branch";
    const test::RunResult replay =
        test::runRetraceBinary({"--headless", "--input", record, "--trace", dir.file("replay.jsonl"), "--refreshes",
                                std::to_string(played.size())});
    ASSERT_EQ(replay.status, 0) << replay.err;
    const std::vector<std::string> replayed = traceLines(dir.file("replay.jsonl"));
    ASSERT_EQ(replayed.size(), played.size());
    for (std::size_t i = 0; i + 1 < played.size(); ++i) ASSERT_EQ(replayed[i], played[i]) << "refresh " << i;
}

TEST_F(PortWindow, AltHeldIntoTheWindowManagersMenuIsLetGo) {
    Desktop desktop;
    ASSERT_TRUE(desktop.up()) << "no X server with openbox";
    test::TempDir dir;
    const std::string trace = dir.file("t.jsonl");
    const std::uint32_t window = open(desktop, {"--scale", "2", "--no-focus-pause", "--trace", trace});
    ASSERT_NE(window, 0u) << "no window";
    ASSERT_NO_FATAL_FAILURE(startAGame(desktop, trace));

    ASSERT_EQ(desktop.sh("xdotool keydown Alt_L"), 0);
    ASSERT_TRUE(waitFor([&] { return field(traceLines(trace).back(), "cannonX") > 70; }, 10s))
        << "Alt did not move the cannon";
    ASSERT_EQ(desktop.sh("xdotool key space"), 0);  // Alt+Space: the window menu
    const std::optional<std::uint32_t> menu = desktop.x11().waitForPopup(10'000ms);
    ASSERT_TRUE(menu.has_value()) << "openbox showed no menu";
    // The menu holds the keyboard: the cannon stops while Alt is still down.
    const std::size_t opened = traceLines(trace).size();
    ASSERT_TRUE(traced(trace, opened + 30));
    const long atMenu = field(traceLines(trace).back(), "cannonX");
    ASSERT_EQ(desktop.sh("xdotool keyup Alt_L"), 0);  // seen by the menu only
    ASSERT_TRUE(traced(trace, opened + 60));
    EXPECT_EQ(field(traceLines(trace).back(), "cannonX"), atMenu) << "the cannon moved while the menu was open";
    ASSERT_EQ(desktop.sh("xdotool key Escape"), 0);  // closes the menu
    EXPECT_TRUE(desktop.x11().waitForUnmap(0, 10'000ms)) << "the menu did not close";
    const std::size_t closed = traceLines(trace).size();
    ASSERT_TRUE(traced(trace, closed + 70));
    const std::vector<std::string> after = traceLines(trace);
    EXPECT_EQ(field(after.back(), "cannonX"), atMenu) << "the cannon moved on after the menu";
    EXPECT_EQ(field(after.back(), "shiftState"), 0);
    EXPECT_EQ(field(after.back(), "quitRequested"), 0) << "the menu's Escape reached the game";
    desktop.x11().askToClose(desktop.findWindow("retrace", 5'000ms));
    EXPECT_EQ(run->wait(30).status, 0);
}

// The pointer over the window hides two seconds after it last moved, and
// shows again when it moves.
TEST_F(PortWindow, ThePointerHidesWhenItRestsAndShowsWhenItMoves) {
    Desktop desktop("1024x768x24", false);
    ASSERT_TRUE(desktop.up()) << "no X server";
    const std::uint32_t window = open(desktop, {"--scale", "2", "--no-focus-pause"});
    ASSERT_NE(window, 0u) << "no window";
    Display* x = XOpenDisplay(desktop.display().c_str());
    ASSERT_NE(x, nullptr);
    int event = 0, error = 0;
    ASSERT_TRUE(XFixesQueryExtension(x, &event, &error));
    // Whether the cursor the server shows has any pixel that is not clear.
    auto visible = [x] {
        XFixesCursorImage* image = XFixesGetCursorImage(x);
        if (!image) return true;
        bool any = false;
        for (int i = 0; i < int(image->width) * int(image->height); ++i) any |= (image->pixels[i] >> 24) != 0;
        XFree(image);
        return any;
    };
    ASSERT_EQ(
        desktop.sh("xdotool mousemove --window " + std::to_string(desktop.findWindow("retrace", 5'000ms)) + " 300 200"),
        0);
    EXPECT_TRUE(waitFor([&] { return !visible(); }, 15s)) << "the pointer stayed";
    ASSERT_EQ(desktop.sh("xdotool mousemove_relative 5 5"), 0);
    EXPECT_TRUE(waitFor(visible, 5s)) << "the pointer did not come back";
    XCloseDisplay(x);
    desktop.x11().askToClose(desktop.findWindow("retrace", 5'000ms));
    EXPECT_EQ(run->wait(30).status, 0);
}

// A scale larger than the screen gives the largest that fits, saying so once.
TEST_F(PortWindow, AScaleTooLargeForTheScreenIsTheLargestThatFits) {
    Desktop desktop("1280x1024x24", false);
    ASSERT_TRUE(desktop.up()) << "no X server";
    test::TempDir dir;
    const std::uint32_t window = open(desktop, {"--scale", "5", "--no-focus-pause"});
    ASSERT_NE(window, 0u) << "no window";
    const Image got = desktop.capture(dir.file("window.png"));
    EXPECT_EQ(got.width, 960);
    EXPECT_EQ(got.height, 720);
    desktop.x11().askToClose(desktop.findWindow("retrace", 5'000ms));
    const test::RunResult result = run->wait(30);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "retrace: warning: scale 5 does not fit the screen (1280 x 1024 usable); using scale 3\n");
}

}  // namespace
}  // namespace retrace

namespace retrace {
namespace {

// A recording watched in the window: at 8× and back to its start, each
// refresh is the recording's; a key of the game takes it over, and the
// new recording says the game was assisted and replays to the same trace.
TEST_F(PortWindow, AReplayWatchedAtSpeedAndFromItsStartIsTheRecordingsAndAKeyTakesItOver) {
    Desktop desktop;
    ASSERT_TRUE(desktop.up()) << "no X server with openbox";
    test::TempDir dir;
    const std::string recording = dir.file("game.txt"), whole = dir.file("whole.jsonl");
    ASSERT_EQ(test::runRetraceBinary({"--headless", "--autoplay", "--seed", "6", "--refreshes", "4000", "--record",
                                      recording, "--trace", whole})
                  .status,
              0);
    const std::vector<std::string> played = traceLines(whole);
    const std::string trace = dir.file("t.jsonl"), record = dir.file("r.txt");
    const std::uint32_t window = open(desktop, {"--replay", recording, "--scale", "1", "--no-focus-pause", "--trace",
                                                trace, "--record", record, "--set", "confirm-quit=no"});
    ASSERT_NE(window, 0u) << "no window";
    ASSERT_TRUE(traced(trace, 20));
    ASSERT_EQ(desktop.sh("xdotool key 8"), 0);
    ASSERT_TRUE(traced(trace, 1500)) << "not at 8 times the speed";
    ASSERT_EQ(desktop.sh("xdotool key Home"), 0);
    ASSERT_TRUE(waitFor([&] { return traceLines(trace).size() < 1000; }, 5s)) << "Home did not go to the start";
    ASSERT_EQ(desktop.sh("xdotool key 1"), 0);
    std::vector<std::string> seen = traceLines(trace);
    for (std::size_t i = 0; i + 1 < seen.size(); ++i) ASSERT_EQ(seen[i], played[i]) << "refresh " << i;

    ASSERT_EQ(desktop.sh("xdotool keydown ctrl"), 0);
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(desktop.sh("xdotool keyup ctrl"), 0);
    const std::size_t after = traceLines(trace).size();
    ASSERT_TRUE(traced(trace, after + 60)) << "the game did not go on";
    ASSERT_EQ(desktop.sh("xdotool key Escape"), 0);
    const test::RunResult result = run->wait(30);
    EXPECT_EQ(result.status, 0) << result.err;

    const std::string text = test::readFile(record);
    EXPECT_NE(text.substr(0, text.find('\n')).find(" assisted yes"), std::string::npos) << text;
    seen = traceLines(trace);
    const test::RunResult replay =
        test::runRetraceBinary({"--headless", "--input", record, "--trace", dir.file("replay.jsonl"), "--refreshes",
                                std::to_string(seen.size())});
    ASSERT_EQ(replay.status, 0) << replay.err;
    const std::vector<std::string> replayed = traceLines(dir.file("replay.jsonl"));
    ASSERT_EQ(replayed.size(), seen.size());
    for (std::size_t i = 0; i + 1 < seen.size(); ++i) ASSERT_EQ(replayed[i], seen[i]) << "refresh " << i;
}

}  // namespace
}  // namespace retrace

namespace retrace {
namespace {

// Watching a replay, Escape ends the program without typing into the
// recording's game: the recording of the run is the replay's, not assisted.
TEST_F(PortWindow, EscapeWhileWatchingAReplayEndsTheProgram) {
    Desktop desktop;
    ASSERT_TRUE(desktop.up()) << "no X server with openbox";
    test::TempDir dir;
    const std::string recording = dir.file("game.txt"), trace = dir.file("t.jsonl"), record = dir.file("r.txt");
    ASSERT_EQ(test::runRetraceBinary(
                  {"--headless", "--autoplay", "--seed", "2", "--refreshes", "3000", "--record", recording})
                  .status,
              0);
    ASSERT_NE(open(desktop, {"--replay", recording, "--scale", "1", "--no-focus-pause", "--trace", trace, "--record",
                             record, "--set", "confirm-quit=no"}),
              0u)
        << "no window";
    ASSERT_TRUE(traced(trace, 30));
    ASSERT_EQ(desktop.sh("xdotool key Escape"), 0);
    const test::RunResult result = run->wait(30);
    EXPECT_EQ(result.status, 0) << result.err;
    const std::string text = test::readFile(record);
    EXPECT_NE(text.substr(0, text.find('\n')).find(" assisted no"), std::string::npos) << text;
}

}  // namespace
}  // namespace retrace
