// SPDX-License-Identifier: GPL-2.0-or-later
// The window's pixels on a private X server, read back with ImageMagick's
// `import -window`, against the picture the scaling rule makes of the
// `--screenshot` of the same refresh: within one level per channel, for
// our own renderer and SDL's, at whole scales and at a fullscreen height
// that is not a whole multiple.
#include <gtest/gtest.h>
#include <png.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/sdl/gpu_probe.hpp"
#include "machine/machine.hpp"
#include "picture/layout.hpp"
#include "picture/scaling.hpp"
#include "support/app_run.hpp"
#include "support/proof_x11.hpp"

namespace retrace {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The windowed runs' environment. Under the sanitizers the leak check stays
// off: the X11 and OpenGL libraries that SDL loads and unloads at run time
// leave allocations that LeakSanitizer can no longer name (as in
// faults_test.cpp). The headless runs check leaks.
std::vector<std::string> windowEnvironment(const test::PrivateXServer& server) {
    return {"DISPLAY=" + server.display(), "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy",
            "ASAN_OPTIONS=detect_leaks=0"};
}

// Screenshots of every refresh from FIRST_SHOT on: the last one written
// when the window froze is the refresh it shows.
constexpr int FIRST_SHOT = 100, SHOTS = 400;

struct Case {
    const char* name;
    const char* renderer;     // "own", "sdl" or "" (the program's choice)
    int scale;                // 0: fullscreen
    const char* server;       // the X server's screen
    const char* resize = "";  // WIDTHxHEIGHT: the window resized to this while it plays
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::vector<std::uint32_t> readRgbPng(const std::string& path, int& width, int& height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
    width = int(image.width);
    height = int(image.height);
    std::vector<std::uint32_t> pixels(std::size_t(width) * std::size_t(height));
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = std::uint32_t(rgb[3 * i]) << 16 | std::uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
    return pixels;
}

std::uintmax_t sizeOf(const std::string& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return ec ? 0 : size;
}

class WindowPicture : public ::testing::TestWithParam<Case> {};

TEST_P(WindowPicture, EqualsTheScaledScreenshotOfTheSameRefresh) {
    const Case& c = GetParam();
    for (const char* tool : {"import", "xdotool"})
        if (std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) != 0)
            GTEST_SKIP() << tool << " is not installed";
    auto server = test::PrivateXServer::start(c.server);
    if (!server) GTEST_SKIP() << "Xvfb is not installed";
    test::X11Connection x11(server->number());
    x11.watchRootWindows();

    test::TempDir dir;
    auto shot = [&](int refresh) { return dir.file("s" + std::to_string(refresh) + ".png"); };
    // No messages over the picture (the pause would say so): the picture alone.
    std::vector<std::string> args = {"--autoplay",       "--seed",    "1",     "--no-sound",
                                     "--no-focus-pause", "--verbose", "--set", "osd=no"};
    if (c.scale > 0) args.insert(args.end(), {"--scale", std::to_string(c.scale)});
    else args.push_back("--fullscreen");
    if (*c.renderer) args.insert(args.end(), {"--renderer", c.renderer});
    for (int n = FIRST_SHOT; n < FIRST_SHOT + SHOTS; ++n)
        args.insert(args.end(), {"--screenshot", std::to_string(n) + ":" + shot(n)});
    test::RunningBinary run(args, windowEnvironment(*server));

    ASSERT_TRUE(x11.waitForMap(15'000ms).has_value()) << "no window was mapped";
    // Looked up once it plays: SDL's renderer may make the first window again.
    for (int i = 0; i < 1000 && sizeOf(shot(FIRST_SHOT)) == 0; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_GT(sizeOf(shot(FIRST_SHOT)), 0u) << "the run did not reach refresh " << FIRST_SHOT;
    const auto window = x11.waitForTitle("retrace", 5'000ms);
    ASSERT_TRUE(window.has_value()) << "no window titled retrace";
    const std::string id = std::to_string(*window);
    const std::string display = "DISPLAY=" + server->display() + " ";
    if (c.scale == 0) {
        // There is no window manager to make the window fill the screen as
        // SDL asks it to: do what it would do.
        const std::string size = std::string(c.server).substr(0, std::string(c.server).rfind('x'));
        const std::string w = size.substr(0, size.find('x')), h = size.substr(size.find('x') + 1);
        ASSERT_EQ(
            std::system((display + "xdotool windowmove " + id + " 0 0 windowsize " + id + " " + w + " " + h).c_str()),
            0);
    }
    if (*c.resize) {
        const std::string size = c.resize;
        const std::string w = size.substr(0, size.find('x')), h = size.substr(size.find('x') + 1);
        ASSERT_EQ(
            std::system((display + "xdotool windowmove " + id + " 0 0 windowsize " + id + " " + w + " " + h).c_str()),
            0);
    }
    // Playing: freeze it with the Pause key a while later.
    for (int i = 0; i < 1000 && sizeOf(shot(FIRST_SHOT + 30)) == 0; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_GT(sizeOf(shot(FIRST_SHOT + 30)), 0u) << "the run did not reach refresh " << FIRST_SHOT + 30;
    ASSERT_EQ(std::system((display + "xdotool key --window " + id + " Pause").c_str()), 0);
    int shown = -1;
    for (int settled = 0; settled < 30;) {  // 300 ms without a new screenshot: frozen
        std::this_thread::sleep_for(10ms);
        int last = FIRST_SHOT;
        while (last + 1 < FIRST_SHOT + SHOTS && sizeOf(shot(last + 1)) > 0) ++last;
        settled = last == shown ? settled + 1 : 0;
        shown = last;
    }
    ASSERT_LT(shown, FIRST_SHOT + SHOTS - 1) << "the Pause key did not freeze the run in time";

    // The window as the X server holds it, and the screenshot of the refresh it shows.
    const std::string grabbed = dir.file("window.png");
    ASSERT_EQ(std::system((display + "import -silent -window " + id + " -depth 8 png24:" + grabbed).c_str()), 0);
    int width = 0, height = 0, sw = 0, sh = 0;
    const std::vector<std::uint32_t> got = readRgbPng(grabbed, width, height);
    const std::vector<std::uint32_t> screen = readRgbPng(shot(shown), sw, sh);
    ASSERT_FALSE(got.empty());
    ASSERT_EQ(sw * sh, SCREEN_BYTES);
    x11.askToClose(*window);
    const test::RunResult result = run.wait(30);
    EXPECT_EQ(result.status, 0) << result.err;

    if (*c.resize) {
        EXPECT_EQ(std::to_string(width) + "x" + std::to_string(height), c.resize);
    } else if (c.scale > 0) {
        EXPECT_EQ(width, SCREEN_WIDTH * c.scale);
        EXPECT_EQ(height, logicalHeight(true) * c.scale);
    }
    const Rect dest = screenLayout(width, height, true).dest;
    if (c.scale == 0) {
        EXPECT_NE(dest.h % SCREEN_HEIGHT, 0) << "a fullscreen height that is a whole multiple";
    }
    std::vector<std::uint32_t> expected(got.size(), 0);
    scalePicture(screen.data(), dest.w, dest.h, expected.data() + dest.y * width + dest.x, width);
    int wrong = 0, worst = 0;
    std::string first;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t a = got[std::size_t(y * width + x)], b = expected[std::size_t(y * width + x)];
            int off = 0;
            for (int shift : {0, 8, 16}) off = std::max(off, std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)));
            worst = std::max(worst, off);
            if (off > 1 && wrong++ == 0)
                first = std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(a) + " instead of " +
                        std::to_string(b);
        }
    EXPECT_EQ(wrong, 0) << wrong << " pixels more than a level off, worst " << worst << "; the first at " << first
                        << " (refresh " << shown << ", " << width << "x" << height << ")";
    RecordProperty("refresh", shown);

    const bool own = result.err.find("own renderer") != std::string::npos;
    EXPECT_EQ(own, std::string(c.renderer) != "sdl") << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, WindowPicture,
    ::testing::Values(Case{"Own1", "own", 1, "1280x1024x24"}, Case{"Chosen2", "", 2, "1280x1024x24"},
                      Case{"Own3", "own", 3, "1280x1024x24"}, Case{"OwnFullscreen960", "own", 0, "1280x1024x24"},
                      Case{"OwnFullscreen1080", "own", 0, "1920x1080x24"},
                      Case{"OwnResized", "own", 2, "1280x1024x24", "1000x700"}, Case{"Sdl2", "sdl", 2, "1280x1024x24"},
                      Case{"SdlFullscreen960", "sdl", 0, "1280x1024x24"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Finding out whether a GPU draws leaves no OpenGL driver in the program:
// a Mesa driver stays mapped once loaded and would cost more than the game.
TEST(WindowRenderer, TheChoiceLeavesNoOpenGlDriverLoaded) {
    auto server = test::PrivateXServer::start("1280x1024x24");
    if (!server) GTEST_SKIP() << "Xvfb is not installed";
    test::X11Connection x11(server->number());
    x11.watchRootWindows();
    test::TempDir dir;
    test::RunningBinary run(
        {"--autoplay", "--no-sound", "--scale", "2", "--verbose", "--screenshot", "60:" + dir.file("s.png")},
        windowEnvironment(*server));
    ASSERT_TRUE(x11.waitForMap(15'000ms).has_value()) << "no window was mapped";
    for (int i = 0; i < 1000 && sizeOf(dir.file("s.png")) == 0; ++i) std::this_thread::sleep_for(10ms);
    const std::string maps = test::readFile("/proc/" + std::to_string(run.pid()) + "/maps");
    ASSERT_FALSE(maps.empty());
    x11.askToClose(x11.waitForTitle("retrace", 5'000ms).value_or(0));
    const test::RunResult result = run.wait(30);
    EXPECT_EQ(result.status, 0) << result.err;
    if (result.err.find("own renderer") == std::string::npos) GTEST_SKIP() << "a GPU draws here: " << result.err;
    for (const char* driver : {"libLLVM", "swrast_dri", "libgallium", "libGLX_mesa", "libEGL_mesa", "nvidia"})
        EXPECT_EQ(maps.find(driver), std::string::npos) << driver << " is mapped";
}

// The probe's side: a copy of the program says what draws OpenGL on the display.
TEST(WindowRenderer, TheGpuProbeNamesWhatDrawsOpenGl) {
    auto server = test::PrivateXServer::start("640x480x24");
    if (!server) GTEST_SKIP() << "Xvfb is not installed";
    const test::RunResult result =
        test::runRetraceBinary({std::string(GPU_PROBE_ARGUMENT)}, windowEnvironment(*server));
    if (result.status == 1 && result.out.empty()) GTEST_SKIP() << "no OpenGL on the private X server";
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out.rfind("gl-renderer: ", 0), 0u) << result.out;
    EXPECT_EQ(result.out.back(), '\n');
    // Xvfb has no GPU: Mesa draws OpenGL with the CPU, which counts as none.
    EXPECT_TRUE(isSoftwareRasterizer(result.out)) << result.out;
}

}  // namespace
}  // namespace retrace
