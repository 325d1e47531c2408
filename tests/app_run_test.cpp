// SPDX-License-Identifier: GPL-2.0-or-later
// The run around the game, in-process, with a stand-in for the game's program.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>

#include "app/run.hpp"
#include "app/screenshot_key.hpp"
#include "game/game.hpp"
#include "support/app_run.hpp"

namespace retrace {
namespace {

// Runs runRetrace with small functions in place of the game's program, and checks the exit status,
// the error output and the files left in a temporary folder. watchKeyboard leaves one of these
// samples per refresh in a shared list, which the test reads once the run is over;
// failAfterFiveRefreshes ends its run with a fatal error. The screenshot test needs no run: it
// calls saveScreenshotNow on a Machine of its own.
struct Seen {
    std::int64_t refresh;
    std::uint8_t shift;
    std::string key;
};
// At file scope because watchKeyboard is handed nothing but the Game. It outlives a run, so a test
// must clear it first.
std::vector<Seen> seen;

// Looks at the keyboard once per refresh, as the game's frame loop does.
void watchKeyboard(Game& g) {
    // Eight samples, matching the limit of 8 refreshes the test sets. Sampling comes before
    // waiting, so the first one belongs to refresh 0 and the last to refresh 7.
    for (int i = 0; i < 8; ++i) {
        seen.push_back({g.machine.refresh(), g.machine.shiftState(), g.machine.readKey()});
        g.machine.waitRetrace();
    }
}

TEST(Run, ScriptedInputArrivesBeforeTheRefreshRunsAndIsRecordedThere) {
    test::TempDir dir;
    test::writeFile(dir.file("in.txt"), "0 hold\n3 hold alt\n3 type a\n5 hold\n6 type f1\n");
    Settings o;
    o.headless = true;
    o.refreshes = 8;
    o.inputPath = dir.file("in.txt");
    o.recordPath = dir.file("rec.txt");
    seen.clear();
    EXPECT_EQ(runRetrace(o, watchKeyboard), EXIT_NORMAL);
    ASSERT_EQ(seen.size(), 8u);
    for (const Seen& s : seen) {
        SCOPED_TRACE(s.refresh);
        // A hold lasts until the next hold line: alt from 3 up to, but not including, 5.
        EXPECT_EQ(s.shift, s.refresh == 3 || s.refresh == 4 ? SHIFT_BIT_ALT : 0);
        // A typed key is read once, at its own refresh. F1 arrives as two bytes, the first of them
        // NUL, so the string needs its explicit length.
        std::string key = s.refresh == 3 ? "a" : s.refresh == 6 ? std::string("\0\x3b", 2) : "";
        EXPECT_EQ(s.key, key);
    }
    // The script's "0 hold" is missing here because it changes nothing: no key was held before it.
    // Seed and clock are written although the script gave neither.
    EXPECT_EQ(test::readFile(dir.file("rec.txt")),
              "# retrace input recording\n"
              "seed 0\n"
              "clock 12:00:00.00\n"
              "3 hold alt\n"
              "3 type a\n"
              "5 hold\n"
              "6 type f1\n"
              "# the run was cut off after refresh 7; replay it with --refreshes 8\n");
}

void failAfterFiveRefreshes(Game& g) {
    g.machine.setDisplayMode();
    // Five waits lead from refresh 0 to refresh 5, where the error strikes; the trace therefore
    // has six lines.
    for (int i = 0; i < 5; ++i) g.machine.waitRetrace();
    g.machine.fatalError("Illegal function call", "putImage");
}

TEST(Run, FatalErrorIsReportedAndEveryCaptureCompleted) {
    test::TempDir dir;
    Settings o;
    o.headless = true;
    o.refreshes = 100;
    o.tracePath = dir.file("t.jsonl");
    o.recordPath = dir.file("rec.txt");
    o.states.push_back({2, dir.file("s2.json")});
    // Refresh 50 lies within the limit of 100 but after the error, so this capture is requested
    // and never reached, unlike the one at refresh 2.
    o.states.push_back({50, dir.file("s50.json")});
    o.screenshots.push_back({50, dir.file("s50.png")});
    testing::internal::CaptureStderr();
    int status = runRetrace(o, failAfterFiveRefreshes);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, EXIT_FATAL);
    EXPECT_EQ(err.rfind("\nIllegal function call in putImage\nHit any key to return to system\n", 0), 0u) << err;
    // The captures that the run never reached are removed and named.
    EXPECT_NE(err.find(dir.file("s50.json") + ": not written: the run ended before refresh 50"), std::string::npos);
    EXPECT_NE(err.find(dir.file("s50.png") + ": not written"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.file("s50.json")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("s50.png")));

    auto lines = test::readLines(dir.file("t.jsonl"));
    ASSERT_EQ(lines.size(), 6u);  // refreshes 0..5
    EXPECT_EQ(nlohmann::json::parse(lines.back())["refresh"], 5);
    auto state = nlohmann::json::parse(test::readFile(dir.file("s2.json")));
    EXPECT_EQ(state["refresh"], 2);
    // No keys were given, so only the header remains. The "cut off" line belongs to runs ended by
    // the refresh limit and is absent after a fatal error.
    EXPECT_EQ(test::readFile(dir.file("rec.txt")), "# retrace input recording\nseed 0\nclock 12:00:00.00\n");
}

// F12: the screen as a PNG in the capture folder, made on first use; two
// within a second get two names, and nothing is written over.
TEST(Run, F12SavesTheScreenAsAPngInTheCaptureFolderMadeOnFirstUse) {
    namespace fs = std::filesystem;
    test::TempDir top;
    const fs::path dir = top.path() / "shots";
    CaptureFolder folder(dir.string());
    Machine machine;
    machine.setDisplayMode();
    machine.screen()[0] = 7;
    testing::internal::CaptureStderr();
    // The two calls normally fall within one second. Should the clock tick between them, the names
    // differ anyway and the test still holds.
    const std::string first = saveScreenshotNow(machine, folder);
    const std::string second = saveScreenshotNow(machine, folder);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(first.rfind("Screenshot saved: ", 0), 0u) << first;
    EXPECT_NE(first, second);

    std::vector<fs::path> shots;
    // With the error code, a missing folder gives an empty loop instead of an exception, and the
    // count below then fails showing what was said.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) shots.push_back(entry.path());
    ASSERT_EQ(shots.size(), 2u) << said;
    for (const fs::path& shot : shots) {
        const std::string name = shot.filename().string();
        // retrace-YYYYMMDD-HHMMSS.png, or -2.png for the second in a second.
        EXPECT_EQ(name.rfind("retrace-", 0), 0u) << name;
        // At least, not exactly, this long: the second name may carry "-2".
        EXPECT_GE(name.size(), std::string("retrace-20260101-000000.png").size()) << name;
        EXPECT_NE(said.find("retrace: screenshot saved to " + shot.string() + "\n"), std::string::npos) << said;
        const std::string bytes = test::readFile(shot.string());
        // The 8-byte signature and the 25-byte IHDR chunk make 33 bytes; the substr calls below
        // rely on them being there.
        ASSERT_GT(bytes.size(), 33u);
        EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
        EXPECT_EQ(bytes.substr(16, 8), std::string("\0\0\x01\x40\0\0\0\xc8", 8));  // 320 × 200
    }
    // A folder that cannot be made: said, in the window too.
    test::writeFile(top.file("file"), "");
    // The parent is an ordinary file, so no folder can be created under it, whatever the user's
    // permissions.
    CaptureFolder blocked(top.file("file/shots"));
    testing::internal::CaptureStderr();
    const std::string failed = saveScreenshotNow(machine, blocked);
    EXPECT_EQ(failed.rfind("Cannot save a screenshot: ", 0), 0u) << failed;
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("retrace: cannot save a screenshot: ", 0), 0u);
}

}  // namespace
}  // namespace retrace
