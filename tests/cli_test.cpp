// The retrace binary itself, as a user or a script runs it.
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include <nlohmann/json.hpp>

#include "game/state.hpp"
#include "support/app_run.hpp"

namespace retrace {
namespace {

using test::readFile;
using test::readLines;
using test::runRetraceBinary;
using test::TempDir;
using test::writeFile;
using nlohmann::json;

std::vector<std::string> scalarNames() {
    std::vector<std::string> names;
    GameState s;
    visitScalarFields(s, [&](const char* name, auto&) { names.push_back(name); });
    return names;
}

TEST(Cli, HelpAndVersionGoToStdout) {
    auto help = runRetraceBinary({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: retrace [options]", 0), 0u);
    EXPECT_NE(help.out.find("--screenshot N:FILE"), std::string::npos);
    EXPECT_EQ(help.err, "");
    auto version = runRetraceBinary({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("retrace ", 0), 0u);
    EXPECT_EQ(version.err, "");
}

// Each of these refuses to start: exit 2, a message naming what is wrong,
// nothing on stdout and no file written.
TEST(Cli, BadCommandLinesScriptsAndPathsRefuseToStart) {
    TempDir dir;
    writeFile(dir.file("bad.txt"), "0 hold\n10 type a\n5 type b\n");
    writeFile(dir.file("noend.txt"), "0 hold alt\n");
    writeFile(dir.file("kept.png"), "not touched");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"--headless", "--refreshes", "x"},
         "retrace: --refreshes: 'x' is not a refresh count 1..10000000000\nTry 'retrace --help'.\n"},
        {{"--frobnicate"}, "retrace: unknown option '--frobnicate'\nTry 'retrace --help'.\n"},
        {{"--headless"}, "retrace: headless needs --refreshes N or an --input script that ends the program\n"},
        {{"--headless", "--input", dir.file("noend.txt")},
         "retrace: headless needs --refreshes N or an --input script that ends the program\n"},
        {{"--headless", "--input", dir.file("bad.txt")},
         dir.file("bad.txt") + ":3: refresh 5 comes after refresh 10 of line 2; refreshes must not decrease\n"},
        {{"--headless", "--refreshes", "5", "--input", dir.file("missing.txt")},
         "retrace: " + dir.file("missing.txt") + ": No such file or directory\n"},
        {{"--headless", "--refreshes", "5", "--trace", dir.file("no/such/dir/t.jsonl"), "--screenshot",
          "1:" + dir.file("kept.png")},
         "retrace: " + dir.file("no/such/dir/t.jsonl") + ": No such file or directory\n"},
        {{"--headless", "--refreshes", "5", "--screenshot", "1:" + dir.file("no/x.png")},
         "retrace: " + dir.file("no/x.png") + ": No such file or directory\n"},
        {{"--headless", "--refreshes", "5", "--trace", dir.file("t.jsonl"), "--record", dir.path().string()},
         "retrace: " + dir.path().string() + ": Is a directory\n"},
        {{"--headless", "--refreshes", "300", "--screenshot", "300:" + dir.file("x.png")},
         "retrace: --screenshot 300:" + dir.file("x.png") +
             ": refresh 300 is never run (--refreshes 300 runs refreshes 0..299)\nTry 'retrace --help'.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        auto r = runRetraceBinary(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(r.out, "");
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("t.jsonl")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.png")));
    EXPECT_EQ(readFile(dir.file("kept.png")), "not touched");
}

TEST(Cli, WithoutADisplayTheWindowHostPointsToHeadless) {
    TempDir dir;
    auto r = runRetraceBinary({"--refreshes", "5", "--no-sound", "--screenshot", "1:" + dir.file("x.png")},
                              {"SDL_VIDEODRIVER=no-such-driver"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("retrace: cannot open a window: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("; use --headless to run without one\n"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.png")));
}

struct Png {
    int width = 0, height = 0, colorType = -1, bitDepth = 0;
    std::vector<png_color> palette;
    std::vector<std::uint8_t> pixels;
};

// Reads an 8-bit PNG as it is stored (no palette expansion).
bool readPngFrom(std::FILE* f, Png& result) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    result.width = int(png_get_image_width(png, info));
    result.height = int(png_get_image_height(png, info));
    result.colorType = png_get_color_type(png, info);
    result.bitDepth = png_get_bit_depth(png, info);
    png_colorp colours = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &colours, &count)) result.palette.assign(colours, colours + count);
    result.pixels.resize(std::size_t(result.width) * std::size_t(result.height));
    for (int y = 0; y < result.height; ++y) png_read_row(png, result.pixels.data() + y * result.width, nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

Png readPng(const std::string& path) {
    Png result;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return result;
    if (!readPngFrom(f, result)) result = Png{};
    std::fclose(f);
    return result;
}

TEST(Cli, HeadlessRunWritesTraceStateAndScreenshot) {
    TempDir dir;
    auto r = runRetraceBinary({"--headless", "--refreshes", "300", "--screenshot", "250:" + dir.file("x.png"),
                               "--trace", dir.file("t.jsonl"), "--state", "299:" + dir.file("s.json")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");

    auto lines = readLines(dir.file("t.jsonl"));
    ASSERT_EQ(lines.size(), 300u);
    auto names = scalarNames();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        json line = json::parse(lines[i]);
        ASSERT_EQ(line["refresh"], i);
        ASSERT_EQ(line.size(), names.size() + 1) << lines[i];
        for (const auto& name : names) ASSERT_TRUE(line[name].is_number_integer()) << name;
    }
    // Start-up has filled its tables by the end.
    json state = json::parse(readFile(dir.file("s.json")));
    EXPECT_EQ(state["refresh"], 299);
    EXPECT_EQ(state["marchNotes"], json({686, 647, 611, 577}));
    EXPECT_EQ(state["splashDx"].size(), 256u);
    EXPECT_EQ(state["alienX"].size(), 56u);
    EXPECT_EQ(state["bombKind"].size(), 21u);
    for (const auto& name : names) EXPECT_TRUE(state.contains(name)) << name;

    Png png = readPng(dir.file("x.png"));
    EXPECT_EQ(png.width, 320);
    EXPECT_EQ(png.height, 200);
    EXPECT_EQ(png.colorType, PNG_COLOR_TYPE_PALETTE);
    EXPECT_EQ(png.bitDepth, 8);
    ASSERT_EQ(png.palette.size(), 256u);
    // The playfield's grey background: DAC level 14 of 63 in 8 bits.
    EXPECT_EQ(png.palette[245].red, 57);
    EXPECT_EQ(png.palette[245].green, 57);
    EXPECT_EQ(png.palette[245].blue, 57);
    EXPECT_EQ(png.pixels[100 * 320 + 100], 245);
}

// A recorded run played again from its recording is the same run, and
// records the same keys again.
TEST(Cli, RecordedRunReplaysToTheSameTrace) {
    TempDir dir;
    writeFile(dir.file("keys.txt"),
              "seed 777\n"
              "clock 23:59:50.00\n"
              "40 type space\n"
              "100 hold alt\n"
              "160 hold rshift\n"
              "161 hold\n"
              "170 hold ctrl rshift\n"
              "200 type =\n"
              "260 hold\n"
              "400 type esc\n");
    auto first = runRetraceBinary({"--headless", "--input", dir.file("keys.txt"), "--record", dir.file("rec.txt"),
                                   "--trace", dir.file("t1.jsonl")});
    ASSERT_EQ(first.status, 0) << first.err;
    std::string recording = readFile(dir.file("rec.txt"));
    EXPECT_EQ(recording.rfind("# retrace input recording\nseed 777\nclock 23:59:50.00\n", 0), 0u) << recording;
    EXPECT_NE(recording.find("\n100 hold alt\n"), std::string::npos) << recording;

    auto replay = runRetraceBinary({"--headless", "--input", dir.file("rec.txt"), "--record", dir.file("rec2.txt"),
                                    "--trace", dir.file("t2.jsonl")});
    ASSERT_EQ(replay.status, 0) << replay.err;
    auto t1 = readLines(dir.file("t1.jsonl")), t2 = readLines(dir.file("t2.jsonl"));
    EXPECT_GT(t1.size(), 400u);
    EXPECT_EQ(t1, t2);
    EXPECT_EQ(readFile(dir.file("rec2.txt")), recording);
}

TEST(Cli, WriteErrorDuringTheRunStopsThatOutputOnly) {
    TempDir dir;
    auto r = runRetraceBinary({"--headless", "--refreshes", "2000", "--trace", "/dev/full", "--state",
                               "1999:" + dir.file("s.json")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "retrace: /dev/full: cannot write: No space left on device; nothing more is written to it\n");
    EXPECT_EQ(json::parse(readFile(dir.file("s.json")))["refresh"], 1999);
}

TEST(Cli, TerminationEndsTheRunWithCompleteCaptures) {
    TempDir dir;
    test::RunningBinary run({"--headless", "--refreshes", "1000000000", "--trace", dir.file("t.jsonl"), "--record",
                             dir.file("rec.txt")});
    // Wait until the game is well under way (past start-up and into the attract screen).
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::error_code ec;
    while ((std::filesystem::file_size(dir.file("t.jsonl"), ec) < 100000 || ec) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kill(run.pid(), SIGTERM);
    auto r = run.wait();
    EXPECT_EQ(r.status, 0) << r.err;
    auto lines = readLines(dir.file("t.jsonl"));
    ASSERT_FALSE(lines.empty());
    EXPECT_NO_THROW(json::parse(lines.back()));
    std::string recording = readFile(dir.file("rec.txt"));
    EXPECT_NE(recording.find(" end\n"), std::string::npos) << recording;
}

}  // namespace
}  // namespace retrace
