// SPDX-License-Identifier: GPL-2.0-or-later
// The retrace binary itself, as a user or a script runs it.
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

#include <nlohmann/json.hpp>

#include "game/state.hpp"
#include "support/app_run.hpp"
#include "support/capture_checks.hpp"

namespace retrace {
namespace {

using nlohmann::json;
using test::readFile;
using test::readLines;
using test::runRetraceBinary;
using test::TempDir;
using test::writeFile;

// Collects the names by walking a default GameState with the same visitor that defines its scalar
// fields; the values are ignored. The trace test below compares its lines with this list, so a
// field added to the visitor is expected in the trace without a change here.
std::vector<std::string> scalarNames() {
    std::vector<std::string> names;
    GameState s;
    visitScalarFields(s, [&](const char* name, auto&) { names.push_back(name); });
    return names;
}

TEST(Cli, HelpAndVersionGoToStdout) {
    auto help = runRetraceBinary({"--help"});
    EXPECT_EQ(help.status, 0);
    // rfind with position 0 can match only at the very start, so a result of 0 means "begins
    // with". The same idiom is used throughout these tests where the rest of a text may vary.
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
    // bad.txt goes back from refresh 10 to refresh 5 on its third line, which is where the ":3:"
    // of the expected message comes from. noend.txt holds a key but never types Escape, so nothing
    // in it could end a headless run.
    TempDir dir;
    writeFile(dir.file("bad.txt"), "0 hold\n10 type a\n5 type b\n");
    writeFile(dir.file("noend.txt"), "0 hold alt\n");
    writeFile(dir.file("kept.png"), "not touched");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The messages are compared whole, so each case must break one rule and leave the rest of its
    // command line valid. Where a good output stands beside a bad one, as kept.png does beside the
    // trace in a missing folder, the good one shows whether anything was touched before the
    // refusal. Refreshes count from 0, so with --refreshes 300 the last one is 299 and a
    // screenshot at 300 could never be taken.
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
        // The trace adds the case's last argument to any failure inside the loop, since the
        // expectations themselves do not say which command line was run.
        SCOPED_TRACE(c.args.back());
        auto r = runRetraceBinary(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(r.out, "");
    }
    // t.jsonl was a valid trace path in the case whose --record is a folder, and x.png was the
    // screenshot asked for at refresh 300. Neither may be left behind, not even empty.
    EXPECT_FALSE(std::filesystem::exists(dir.file("t.jsonl")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.png")));
    EXPECT_EQ(readFile(dir.file("kept.png")), "not touched");
}

// A run that is refused has opened nothing: files that were there are as
// they were, and no new one is made, whichever check refuses it.
TEST(Cli, NothingIsOpenedUntilEveryCheckHasPassed) {
    TempDir dir;
    const std::string script = dir.file("s.txt"), trace = dir.file("t.jsonl"), state = dir.file("s.json"),
                      shot = dir.file("p.png");
    // The Escape at refresh 50 is an end of its own for a headless run, so the cases need no
    // --refreshes and are refused for the reason they are meant to test.
    writeFile(script, "0 hold\n50 type esc\n");
    // The old contents are there to be lost: opening one of these files for writing would truncate
    // it, and the comparison after each run would show it.
    writeFile(trace, "old trace\n");
    writeFile(state, "old state\n");
    writeFile(shot, "old png\n");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Each of these is valid by itself, and refresh 5 comes before the script's Escape at 50.
    // new.txt does not exist beforehand, so it shows a file being created, as the other three show
    // one being overwritten.
    const std::vector<std::string> outputs = {"--trace",      trace,       "--state",  "5:" + state,
                                              "--screenshot", "5:" + shot, "--record", dir.file("new.txt")};
    const Case cases[] = {
        // The last output cannot be written.
        {{"--wav", "/nonexistent-folder/a.wav"}, "retrace: /nonexistent-folder/a.wav: No such file or directory\n"},
        // The script is an output too.
        {{"--opl-log", script},
         "retrace: --input " + script + " and --opl-log " + script +
             " name the same file; give each output a file of its own\nTry 'retrace --help'.\n"},
        // A value that is wrong, given after the outputs.
        {{"--refreshes", "0"},
         "retrace: --refreshes: '0' is not a refresh count 1..10000000000\nTry 'retrace --help'.\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--headless", "--input", script};
        // The good outputs go before the case's own arguments, so the run has been given all of
        // them by the time it meets the one that is wrong. A program that opened files while
        // reading its options would fail here.
        args.insert(args.end(), outputs.begin(), outputs.end());
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = runRetraceBinary(args);
        EXPECT_EQ(r.status, 2) << c.args[0];
        EXPECT_EQ(r.err, c.message);
        // Checked after each run and not once at the end, so that damage is reported in the case
        // that did it.
        EXPECT_EQ(readFile(script), "0 hold\n50 type esc\n");
        EXPECT_EQ(readFile(trace), "old trace\n");
        EXPECT_EQ(readFile(state), "old state\n");
        EXPECT_EQ(readFile(shot), "old png\n");
        EXPECT_FALSE(std::filesystem::exists(dir.file("new.txt")));
    }
}

// Two outputs, or an output and an input, that are one file: refused before
// anything starts, naming both. Devices are not files: two streams may go
// to one null device.
TEST(Cli, TwoNamesForOneFileAreRefused) {
    TempDir dir;
    const std::string in = dir.file("in.txt"), conf = dir.file("c.conf"), existing = dir.file("e.jsonl");
    writeFile(in, "0 hold\n9 type esc\n");
    writeFile(conf, "volume = 50\n");
    writeFile(existing, "");
    // A hard link has a path of its own and resolves to nothing else, so comparing resolved paths
    // cannot find this pair; it takes the identity of the file itself. The symbolic link on the
    // next line is the case that resolving does find.
    std::filesystem::create_hard_link(existing, dir.file("hard.log"));
    std::filesystem::create_symlink(existing, dir.file("soft.wav"));
    // The folder must exist for "sub/../new.png" to name the same place as "new.png", and for
    // best-link to point at a file that could be made.
    std::filesystem::create_directory(dir.file("sub"));
    // The best score's file is an output too; and a dangling link names the file it will make.
    const std::string hs = dir.file("hs");
    writeFile(hs, "5000\n");
    // The target is relative and is read from the link's own folder, so alias.mp4 stands for
    // v2.mp4 beside it. Neither v2.mp4 nor sub/best exists yet, so there is no file whose identity
    // could be compared.
    std::filesystem::create_symlink("v2.mp4", dir.file("alias.mp4"));
    std::filesystem::create_symlink("sub/best", dir.file("best-link"));
    const std::string same = " name the same file; give each output a file of its own\nTry 'retrace --help'.\n";
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The message does not always follow the command line: --dro given before --state is still
    // reported after it, and --trace comes before --high-score-file whichever was given first.
    // Paths appear as the user wrote them, with the refresh prefix, but the prefix plays no part
    // in the comparison: 2:sub/../new.png and 4:new.png clash although their refreshes differ.
    const Case cases[] = {
        {{"--trace", dir.file("f"), "--wav", dir.file("f")},
         "retrace: --trace " + dir.file("f") + " and --wav " + dir.file("f") + same},
        {{"--input", in, "--record", in}, "retrace: --input " + in + " and --record " + in + same},
        {{"--config", conf, "--trace", conf}, "retrace: --config " + conf + " and --trace " + conf + same},
        {{"--trace", existing, "--opl-log", dir.file("hard.log")},
         "retrace: --trace " + existing + " and --opl-log " + dir.file("hard.log") + same},
        {{"--dro", dir.file("soft.wav"), "--state", "3:" + existing},
         "retrace: --state 3:" + existing + " and --dro " + dir.file("soft.wav") + same},
        {{"--screenshot", "2:" + dir.file("sub/../new.png"), "--screenshot", "4:" + dir.file("new.png")},
         "retrace: --screenshot 2:" + dir.file("sub/../new.png") + " and --screenshot 4:" + dir.file("new.png") + same},
        {{"--high-score-file", hs, "--trace", hs}, "retrace: --trace " + hs + " and --high-score-file " + hs + same},
        {{"--record", hs, "--high-score-file", hs}, "retrace: --record " + hs + " and --high-score-file " + hs + same},
        {{"--high-score-file", hs, "--state", "3:" + hs},
         "retrace: --state 3:" + hs + " and --high-score-file " + hs + same},
        {{"--config", conf, "--high-score-file", conf},
         "retrace: --config " + conf + " and --high-score-file " + conf + same},
        {{"--input", in, "--high-score-file", in}, "retrace: --input " + in + " and --high-score-file " + in + same},
        {{"--video", dir.file("alias.mp4"), "--trace", dir.file("v2.mp4")},
         "retrace: --trace " + dir.file("v2.mp4") + " and --video " + dir.file("alias.mp4") + same},
        {{"--high-score-file", dir.file("best-link"), "--wav", dir.file("sub/best")},
         "retrace: --wav " + dir.file("sub/best") + " and --high-score-file " + dir.file("best-link") + same},
    };
    for (const Case& c : cases) {
        // With --headless and a refresh count the run could start, so the clash of names is the
        // one reason left to refuse it.
        std::vector<std::string> args = {"--headless", "--refreshes", "10"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = runRetraceBinary(args);
        EXPECT_EQ(r.status, 2) << c.args[1];
        EXPECT_EQ(r.err, c.message);
    }
    // The inputs and the old best score must come through unchanged, although each was also named
    // as an output in at least one case.
    EXPECT_EQ(readFile(in), "0 hold\n9 type esc\n");
    EXPECT_EQ(readFile(conf), "volume = 50\n");
    EXPECT_EQ(readFile(hs), "5000\n");
    for (const char* made : {"f", "v2.mp4", "sub/best", "conf.bad", "in.txt.bad", "hs.bad"})
        EXPECT_FALSE(std::filesystem::exists(dir.file(made))) << made;

    // The default best-score file of a window played from the keyboard, refused
    // before a window is opened.
    const std::string state = dir.file("state"), kept = state + "/retrace/high-score";
    // The folder is made but not the file, so the default best-score path could be written and
    // would be missed if the clash were not found. No option named that file, so the message calls
    // it "the best-score file".
    std::filesystem::create_directories(state + "/retrace");
    auto window = runRetraceBinary({"--trace", kept}, {"XDG_STATE_HOME=" + state, "DISPLAY=", "WAYLAND_DISPLAY="});
    // Status 2 is the refusal of a command line; a window that cannot be opened ends with 1, as
    // the tests further down show. The 2 therefore also proves that the names were checked first.
    EXPECT_EQ(window.status, 2);
    EXPECT_EQ(window.err, "retrace: --trace " + kept + " and the best-score file " + kept + same);
    EXPECT_FALSE(std::filesystem::exists(kept));

    const std::string null = dir.file("null");
    // Making a device node needs privileges, so the test stops here without them. The node is made
    // in the temporary folder, which keeps the machine's own /dev out of the test.
    ASSERT_EQ(mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << "mknod needs root";
    auto r = runRetraceBinary({"--headless", "--refreshes", "10", "--trace", null, "--opl-log", null});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

// Input that is not a text file gives its error at once: a device that
// never ends, a line longer than any script's, a file larger than the limit.
TEST(Cli, InputThatIsNotTextIsRefusedAtOnce) {
    TempDir dir;
    // The zero device gives bytes without a newline for ever, so its first line grows until the 64
    // KB limit stops the reading. Without that limit the run would never get to an error.
    const std::string zero = dir.file("zero"), random = dir.file("random"), big = dir.file("big.txt");
    ASSERT_EQ(mknod(zero.c_str(), S_IFCHR | 0666, makedev(1, 5)), 0) << "mknod needs root";
    ASSERT_EQ(mknod(random.c_str(), S_IFCHR | 0666, makedev(1, 9)), 0);
    {
        // 65 MB of comment lines: only the size is wrong.
        std::FILE* f = std::fopen(big.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // Each line is 1 + 1022 + 1 = 1024 bytes, far below the line limit, and 65 * 1024 of them
        // make 65 MB, just over the 64 MB allowed. Longer lines could set off the other error
        // instead.
        const std::string line = "#" + std::string(1022, 'x') + "\n";
        for (int i = 0; i < 65 * 1024; ++i) std::fwrite(line.data(), 1, line.size(), f);
        std::fclose(f);
    }
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // An unreadable script is reported with "retrace: " in front, a bad settings file with its
    // path first. The --input cases give no --refreshes, so the file's own error must come before
    // the complaint that nothing ends the run.
    const Case cases[] = {
        {{"--headless", "--input", zero}, "retrace: " + zero + ": line 1 is longer than 64 KB; is this a text file?\n"},
        {{"--headless", "--refreshes", "1", "--config", zero},
         zero + ": line 1 is longer than 64 KB; is this a text file?\n"},
        {{"--headless", "--input", big}, "retrace: " + big + ": larger than 64 MB\n"},
    };
    for (const Case& c : cases) {
        auto r = runRetraceBinary(c.args);
        EXPECT_EQ(r.status, 2) << c.args.back();
        EXPECT_EQ(r.err, c.message);
    }
    // Random bytes are refused on their first line that is not a script's.
    auto r = runRetraceBinary({"--headless", "--input", random});
    EXPECT_EQ(r.status, 2);
    // What the random bytes hold differs from run to run, so only the path in front can be
    // compared. The bound on the length makes sure that a long line of garbage is not echoed back
    // whole.
    EXPECT_EQ(r.err.rfind(random + ":", 0), 0u) << r.err;
    EXPECT_LT(r.err.size(), 400u) << r.err;
}

// A script whose Escape never reaches the game (typed into a full keyboard
// buffer) still ends a headless run that only it can end, once every key
// it typed has been read.
TEST(Cli, AHeadlessScriptEndsEvenWhenItsEscapeIsLost) {
    TempDir dir;
    std::string script = "seed 3\n";
    // The fifteen letters and the Escape all fall on refresh 100, so the Escape is the sixteenth
    // key typed before the game has had a refresh in which to read any.
    for (int i = 0; i < 15; ++i) script += "100 type a\n";
    script += "100 type esc\n";
    writeFile(dir.file("lost.txt"), "\xEF\xBB\xBF" + script);  // and a byte-order mark is no word
    auto r = runRetraceBinary({"--headless", "--input", dir.file("lost.txt"), "--trace", dir.file("t.jsonl")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const auto lines = readLines(dir.file("t.jsonl"));
    ASSERT_FALSE(lines.empty());
    // With no --refreshes, ending at all is already part of the result. The last trace line must
    // also lie below refresh 1000, so the run stopped soon after the keys of refresh 100 and did
    // not wait for some distant limit.
    EXPECT_LT(json::parse(lines.back())["refresh"].get<int>(), 1000);
}

TEST(Cli, OptionsWithoutEffectAreWarnedAbout) {
    TempDir dir;
    // An option without effect is no error: the run goes on and exits with 0. The whole of stderr
    // is compared, so an extra or repeated warning fails too.
    auto headless = runRetraceBinary({"--headless", "--refreshes", "1", "--fullscreen", "--set", "volume=5"});
    EXPECT_EQ(headless.status, 0);
    EXPECT_EQ(headless.err,
              "retrace: warning: --fullscreen has no effect with --headless (there is no window)\n"
              "retrace: warning: --set volume has no effect with --headless (there is no window)\n");
    auto write = runRetraceBinary({"--config", dir.file("c.conf"), "--trace", dir.file("t"), "--write-config"});
    EXPECT_EQ(write.status, 0);
    EXPECT_EQ(write.err,
              "retrace: warning: --trace has no effect with --write-config (it writes the settings and exits)\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("t")));
    // The video's options without a video: in a window F9's videos take the scale, never the codec.
    auto noVideo = runRetraceBinary({"--headless", "--refreshes", "1", "--video-codec", "vp9", "--video-scale", "2"});
    EXPECT_EQ(noVideo.status, 0);
    EXPECT_EQ(noVideo.err,
              "retrace: warning: --video-codec has no effect without --video (a video F9 starts is an .mp4 in h264)\n"
              "retrace: warning: --video-scale has no effect without --video (there is no window to start one with "
              "F9)\n");
    // The driver does not exist, so the window fails to open on any machine and the test needs no
    // display. The warnings come out before that. The window error must follow the codec warning
    // directly, which proves that --video-scale gave none here, unlike in the headless run above.
    auto window = runRetraceBinary({"--refreshes", "1", "--no-sound", "--video-codec", "vp9", "--video-scale", "2"},
                                   {"SDL_VIDEODRIVER=no-such-driver"});
    EXPECT_EQ(window.status, 1);
    EXPECT_EQ(window.err.rfind(
                  "retrace: warning: --video-codec has no effect without --video (a video F9 starts is an .mp4 in "
                  "h264)\nretrace: cannot open a window: ",
                  0),
              0u)
        << window.err;
}

TEST(Cli, WithoutADisplayTheWindowHostPointsToHeadless) {
    TempDir dir;
    auto r = runRetraceBinary({"--refreshes", "5", "--no-sound", "--screenshot", "1:" + dir.file("x.png")},
                              {"SDL_VIDEODRIVER=no-such-driver"});
    EXPECT_EQ(r.status, 1);
    // The reason between the two checked parts comes from SDL and may differ between its versions,
    // so just the beginning and the advice at the end are compared.
    EXPECT_EQ(r.err.rfind("retrace: cannot open a window: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("; use --headless to run without one\n"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.png")));
}

// A window run without --seed is seeded from the clock to the hundredth:
// runs started one after the other within a second or two play apart (five
// runs within three seconds would share a seed taken from whole seconds).
// Each keeps its clock and its seed in its recording.
TEST(Cli, RunsStartedWithinASecondPlayApart) {
    TempDir dir;
    // SDL's dummy drivers let a real window run go through without a screen or a sound card.
    // XDG_STATE_HOME moves the default best-score file into the temporary folder, away from that
    // of the user running the tests.
    const std::vector<std::string> environment = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy",
                                                  "XDG_STATE_HOME=" + dir.path().string()};
    std::map<std::string, std::string> clockOfSeed;
    std::string runs;
    for (int n = 0; n < 5; ++n) {
        const std::string rec = dir.file("r" + std::to_string(n) + ".txt");
        auto r = runRetraceBinary({"--no-config", "--no-sound", "--refreshes", "2", "--record", rec}, environment);
        ASSERT_EQ(r.status, 0) << r.err;
        std::string seed, clock;
        for (const std::string& line : readLines(rec)) {
            // The offsets skip the words themselves: "seed " is 5 characters long and "clock " is
            // 6.
            if (line.rfind("seed ", 0) == 0) seed = line.substr(5);
            if (line.rfind("clock ", 0) == 0) clock = line.substr(6);
        }
        ASSERT_FALSE(seed.empty() || clock.empty()) << readFile(rec);
        runs += " " + clock + " seed " + seed + ";";
        // emplace leaves an existing key alone, so two runs with one seed share an entry and the
        // final size drops below 5. The text in runs keeps all the pairs for the failure message.
        clockOfSeed.emplace(seed, clock);
    }
    EXPECT_EQ(clockOfSeed.size(), 5u) << "runs started at" << runs;
}

// The defaults stand for "not read": a width of 0 and a colour type of -1, which no PNG has, make
// the expectations of a test fail when the file is missing or broken. For a palette image each
// entry of pixels is an index into palette, not a colour.
struct Png {
    int width = 0, height = 0, colorType = -1, bitDepth = 0;
    std::vector<png_color> palette;
    std::vector<std::uint8_t> pixels;
};

// Reads an 8-bit PNG as it is stored (no palette expansion).
bool readPngFrom(std::FILE* f, Png& result) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error handler given, libpng reports an error by jumping back here, where setjmp then
    // returns non-zero. Such a jump runs no destructors, so this function keeps no C++ object of
    // its own: the vectors live in the caller's Png, and the caller closes the file.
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
    // The colours belong to libpng and go away with its structs, so they are copied now. An image
    // without a palette leaves the vector empty.
    if (png_get_PLTE(png, info, &colours, &count)) result.palette.assign(colours, colours + count);
    // One byte per pixel, which holds for 8-bit palette or grey images: 320 by 200 gives 64000
    // bytes, and row y begins at y * width.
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
    // An error in the middle may leave a size and palette already filled in. Starting again from
    // an empty Png keeps a half-read image from passing for a good one.
    if (!readPngFrom(f, result)) result = Png{};
    std::fclose(f);
    return result;
}

TEST(Cli, HeadlessRunWritesTraceStateAndScreenshot) {
    TempDir dir;
    // Refreshes run from 0 to 299, so the state is taken at the very last one and the trace must
    // have exactly 300 lines.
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
        // The one extra entry is "refresh". The size is checked before the names are looked up,
        // because [] on a json object that can be changed adds a missing key as null. The null
        // then fails the integer check, so a missing field is still found.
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
    // An assertion and not an expectation, since the lines below index entry 245 and would read
    // past the end of a shorter palette.
    ASSERT_EQ(png.palette.size(), 256u);
    // The playfield's grey background: DAC level 14 of 63 in 8 bits.
    EXPECT_EQ(png.palette[245].red, 57);
    // All three channels are equal because it is a grey: 14 * 255 / 63 is 56.67, which rounds to
    // 57. Shifting the level left by two bits would give 56 and fail.
    EXPECT_EQ(png.palette[245].green, 57);
    EXPECT_EQ(png.palette[245].blue, 57);
    // The pixel at column 100 of row 100, index 32100, must hold the palette index itself, which
    // is why the PNG is read without expanding its palette.
    EXPECT_EQ(png.pixels[100 * 320 + 100], 245);
}

// A recorded run played again from its recording is the same run, and
// records the same keys again.
TEST(Cli, RecordedRunReplaysToTheSameTrace) {
    TempDir dir;
    // Seed and clock are fixed so that nothing depends on when the test runs. The keys cover a
    // hold of a single refresh (160 to 161), two keys held together and a key typed during a hold;
    // the Escape at 400 ends the run.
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
    // The recording carries seed and clock ahead of the keys, so the replay below needs nothing
    // but this file to start from the same state.
    EXPECT_EQ(recording.rfind("# retrace input recording\nseed 777\nclock 23:59:50.00\n", 0), 0u) << recording;
    EXPECT_NE(recording.find("\n100 hold alt\n"), std::string::npos) << recording;

    auto replay = runRetraceBinary({"--headless", "--input", dir.file("rec.txt"), "--record", dir.file("rec2.txt"),
                                    "--trace", dir.file("t2.jsonl")});
    ASSERT_EQ(replay.status, 0) << replay.err;
    auto t1 = readLines(dir.file("t1.jsonl")), t2 = readLines(dir.file("t2.jsonl"));
    // Two empty or very short traces would also be equal. More than 400 lines means that the run
    // got as far as the Escape, with all the other keys before it.
    EXPECT_GT(t1.size(), 400u);
    EXPECT_EQ(t1, t2);
    EXPECT_EQ(readFile(dir.file("rec2.txt")), recording);
}

TEST(Cli, WriteErrorDuringTheRunStopsThatOutputOnly) {
    TempDir dir;
    const std::string full = dir.file("full");
    test::makeCharDevice(full, 1, 7);  // a private /dev/full: every write fails with ENOSPC
    // The trace fails while the game is running, not at the start: the device opens without
    // trouble and refuses the writes. The state at refresh 1999, the last one, shows that the run
    // went on to its end.
    auto r = runRetraceBinary(
        {"--headless", "--refreshes", "2000", "--trace", full, "--state", "1999:" + dir.file("s.json")});
    EXPECT_EQ(r.status, 0);
    // Comparing the whole of stderr also proves that the failure is reported once, although 2000
    // refreshes would each have had a line to write.
    EXPECT_EQ(r.err, "retrace: " + full + ": cannot write: No space left on device; nothing more is written to it\n");
    EXPECT_EQ(json::parse(readFile(dir.file("s.json")))["refresh"], 1999);
}

TEST(Cli, TerminationEndsTheRunWithCompleteCaptures) {
    TempDir dir;
    // A count this large does not run out while the test waits, so the signal is what ends the
    // run.
    test::RunningBinary run(
        {"--headless", "--refreshes", "1000000000", "--trace", dir.file("t.jsonl"), "--record", dir.file("rec.txt")});
    // Wait until the game is well under way (past start-up and into the attract screen).
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::error_code ec;
    // The trace may not exist at first. file_size then sets ec and returns the largest value of
    // its type, which is not below 100000, so ec has to be tested as well, and after the call that
    // sets it. The deadline keeps a run that writes nothing from holding the test here for ever.
    while ((std::filesystem::file_size(dir.file("t.jsonl"), ec) < 100000 || ec) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kill(run.pid(), SIGTERM);
    auto r = run.wait();
    EXPECT_EQ(r.status, 0) << r.err;
    auto lines = readLines(dir.file("t.jsonl"));
    ASSERT_FALSE(lines.empty());
    // A line cut off in the middle would not parse, so this shows that the last trace line was
    // written whole before the exit.
    EXPECT_NO_THROW(json::parse(lines.back()));
    std::string recording = readFile(dir.file("rec.txt"));
    // The run had no script to end it, so the "end" entry can only come from the run being
    // stopped.
    EXPECT_NE(recording.find(" end\n"), std::string::npos) << recording;
}

}  // namespace
}  // namespace retrace
