// SPDX-License-Identifier: GPL-2.0-or-later
// The best score kept between runs: read, raised and written whole, a
// damaged file kept aside and anything else left alone, never written over,
// links followed, and two runs never losing the higher score; then through
// the program: kept across two runs, and left alone by runs that must stay
// the same.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "capture/high_score_file.hpp"
#include "support/app_run.hpp"

namespace retrace {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Drives HighScoreFile against real files in temporary folders, then lets the whole program use
// such a file. A HighScoreFile gets a path and the callback from Kept::warn(), which appends to
// that Kept's own list, so a test can count the warnings as well as read them. The callback holds
// a pointer to the Kept, which must therefore be declared first and outlive the file object. Most
// tests construct the object, end games with chosen scores through gameEnded(), and compare best()
// and the file's exact bytes.
struct Kept {
    std::vector<std::string> warnings;
    HighScoreFile::Warn warn() {
        return [this](const std::string& m) { warnings.push_back(m); };
    }
};

TEST(HighScoreFile, IsReadRaisedAndWrittenWholeInAFolderMadeForIt) {
    test::TempDir dir;
    // Neither "state" nor "retrace" exists yet, so the first write has to make both folders.
    const std::string path = (dir.path() / "state" / "retrace" / "high-score").string();
    Kept kept;
    {
        // The block ends this object before the next is built on the same path, so the 1230 seen
        // later can only have come from the file.
        HighScoreFile file(path, kept.warn());
        EXPECT_EQ(file.best(), 0);  // no file yet
        file.gameEnded(0);
        EXPECT_FALSE(fs::exists(path)) << "a score of 0 is no best";
        file.gameEnded(1230);
        // Checked while the object is still alive: the score is on disk as soon as gameEnded()
        // returns, not first at destruction.
        EXPECT_EQ(test::readFile(path), "1230\n");
        file.gameEnded(990);  // lower: not written
        EXPECT_EQ(file.best(), 1230);
        EXPECT_EQ(test::readFile(path), "1230\n");
    }
    // The next run starts from it; a higher score written meanwhile by
    // another run is not lowered.
    HighScoreFile next(path, kept.warn());
    EXPECT_EQ(next.best(), 1230);
    // The object has already read 1230, and 2000 beats that but not 5000. Keeping 5000 therefore
    // needs a fresh read of the file before the write, and best() then takes up the value found.
    test::writeFile(path, "5000\n");
    next.gameEnded(2000);
    EXPECT_EQ(test::readFile(path), "5000\n");
    EXPECT_EQ(next.best(), 5000);
    next.gameEnded(40000);
    EXPECT_EQ(test::readFile(path), "40000\n");
    EXPECT_TRUE(kept.warnings.empty());
    // Nothing is left beside it: the temporary files were moved into place.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(fs::path(path).parent_path())) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"high-score"});
}

// What an editor leaves around a number is no damage.
TEST(HighScoreFile, AScoreIsReadWithTheBlanksAndLineEndsAroundIt) {
    const std::vector<std::string> texts = {"3000\n", "3000", "3000\r\n", " 3000", "3000\n\n", "\t3000 \r\n\r\n"};
    for (const std::string& text : texts) {
        SCOPED_TRACE("'" + text + "'");
        test::TempDir dir;
        const std::string path = dir.file("high-score");
        test::writeFile(path, text);
        Kept kept;
        HighScoreFile file(path, kept.warn());
        EXPECT_EQ(file.best(), 3000);
        file.gameEnded(2040);
        EXPECT_EQ(test::readFile(path), text);
        EXPECT_TRUE(kept.warnings.empty()) << kept.warnings[0];
        EXPECT_FALSE(fs::exists(path + ".bad"));
    }
}

TEST(HighScoreFile, ADamagedFileIsKeptAsBadWithOneWarningAndTheScoreStartsFromZero) {
    // What a crash or a full disk leaves of a score: nothing, zeros, a number cut or too large.
    const std::string cut("30\0\0", 4), zeros(8, '\0');
    const std::vector<std::string> damaged = {"", "\n", "99999999999\n", "2147483648\n", cut, zeros};
    for (const std::string& text : damaged) {
        SCOPED_TRACE("'" + text + "'");
        test::TempDir dir;
        const std::string path = dir.file("high-score");
        test::writeFile(path, text);
        const bool taken = text == "99999999999\n";
        if (taken) test::writeFile(path + ".bad", "older damage\n");  // the next name
        Kept kept;
        HighScoreFile file(path, kept.warn());
        EXPECT_EQ(file.best(), 0);
        ASSERT_EQ(kept.warnings.size(), 1u);
        const std::string bad = taken ? path + ".bad.2" : path + ".bad";
        EXPECT_EQ(kept.warnings[0].rfind("warning: " + path + ": ", 0), 0u) << kept.warnings[0];
        EXPECT_NE(kept.warnings[0].find("kept as " + bad), std::string::npos) << kept.warnings[0];
        EXPECT_EQ(test::readFile(bad), text);
        if (taken) {
            EXPECT_EQ(test::readFile(path + ".bad"), "older damage\n");
        }
        EXPECT_FALSE(fs::exists(path));
        file.gameEnded(70);
        EXPECT_EQ(test::readFile(path), "70\n");
        EXPECT_EQ(kept.warnings.size(), 1u);
    }
}

// A file that is no best score at all (not a number: the settings, a note,
// a picture; larger than a score; a folder, a FIFO, a device, a loop of
// links) is never moved aside or written over: one warning names it, and
// nothing is written to it this run.
TEST(HighScoreFile, WhatIsPlainlySomethingElseIsSaidOnceAndLeftAsItIs) {
    test::TempDir dir;
    const std::string settings = dir.file("my.conf"), picture = dir.file("shot.png"), folder = dir.file("folder"),
                      fifo = dir.file("fifo"), device = dir.file("null"), loop = dir.file("loop");
    test::writeFile(settings, "# retrace settings\nscale = 3\nvolume = 50\nkeys = arrows\nosd = yes\n");
    test::writeFile(picture, "\x89PNG\r\n\x1a\n" + std::string(4000, '\0'));
    fs::create_directory(folder);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    fs::create_symlink("loop", loop);
    std::vector<std::string> others = {settings, picture, folder, fifo, loop};
    // Short files, as small as a score, that hold no number.
    const char* small[] = {"scale = 3\n", "12x\n", "-5\n", "30 00\n", "3000\n\n7\n", "best: 3000\n", "\x89PNG"};
    for (const char* text : small) {
        others.push_back(dir.file("small" + std::to_string(others.size())));
        test::writeFile(others.back(), text);
    }
    if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) others.push_back(device);  // a private /dev/null
    for (const std::string& other : others) {
        SCOPED_TRACE(other);
        struct stat before {};
        ASSERT_EQ(::lstat(other.c_str(), &before), 0);
        const std::string held = S_ISREG(before.st_mode) ? test::readFile(other) : "";
        Kept kept;
        HighScoreFile file(other, kept.warn());
        file.gameEnded(100);
        file.gameEnded(200);
        EXPECT_EQ(file.best(), 200);
        ASSERT_EQ(kept.warnings.size(), 1u);
        EXPECT_EQ(kept.warnings[0].rfind("warning: " + other + ": ", 0), 0u) << kept.warnings[0];
        EXPECT_NE(kept.warnings[0].find("left as it is"), std::string::npos) << kept.warnings[0];
        struct stat after {};
        ASSERT_EQ(::lstat(other.c_str(), &after), 0) << "moved or removed";
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        if (S_ISREG(after.st_mode)) {
            EXPECT_EQ(test::readFile(other), held);
        }
        EXPECT_FALSE(fs::exists(other + ".bad"));
    }
}

// A set-up of links (dotfiles): the file a link leads to is read and
// written, the link stays; a dangling link's target is made where its
// folder is, and nowhere else.
TEST(HighScoreFile, ASymbolicLinkIsFollowedToTheFileItNames) {
    test::TempDir dir;
    fs::create_directory(dir.file("dot"));
    test::writeFile(dir.file("dot/hs"), "3000\n");
    test::writeFile(dir.file("dot/damaged"), std::string(4, '\0'));
    fs::create_symlink("dot/hs", dir.file("f"));
    fs::create_symlink("f", dir.file("chain"));
    fs::create_symlink("dot/new", dir.file("dangling"));
    fs::create_symlink("dot/damaged", dir.file("to-damage"));
    fs::create_symlink("nowhere/hs", dir.file("no-folder"));
    struct Case {
        std::string name;
        std::int64_t best;     // read at the start
        std::string target;    // what is written, through the link
        std::size_t warnings;  // the damage kept aside, the folder that is not there
    };
    const Case cases[] = {
        {"f", 3000, "dot/hs", 0},      {"chain", 4000, "dot/hs", 0},  // the score the case before wrote
        {"dangling", 0, "dot/new", 0}, {"to-damage", 0, "dot/damaged", 1}, {"no-folder", 0, "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string link = dir.file(c.name);
        const fs::path leadsTo = fs::read_symlink(link);
        Kept kept;
        HighScoreFile file(link, kept.warn());
        EXPECT_EQ(file.best(), c.best);
        file.gameEnded(c.best + 1000);
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link), leadsTo);
        if (!c.target.empty()) {
            EXPECT_EQ(test::readFile(dir.file(c.target)), std::to_string(c.best + 1000) + "\n");
        }
        ASSERT_EQ(kept.warnings.size(), c.warnings) << (kept.warnings.empty() ? "" : kept.warnings[0]);
        if (c.name == "to-damage") {
            EXPECT_EQ(test::readFile(dir.file("dot/damaged.bad")), std::string(4, '\0'));
            EXPECT_NE(kept.warnings[0].find("kept as " + dir.file("dot/damaged.bad")), std::string::npos)
                << kept.warnings[0];
        }
        if (c.name == "no-folder") {
            EXPECT_NE(kept.warnings[0].find("not kept after this run"), std::string::npos) << kept.warnings[0];
            EXPECT_FALSE(fs::exists(dir.file("nowhere")));
        }
    }
    EXPECT_FALSE(fs::exists(dir.file("f.bad")));
}

TEST(HighScoreFile, AFolderThatCannotBeMadeIsSaidOnce) {
    test::TempDir dir;
    test::writeFile(dir.file("plain"), "a file, not a folder\n");
    Kept kept;
    HighScoreFile file(dir.file("plain") + "/retrace/high-score", kept.warn());
    file.gameEnded(10);
    file.gameEnded(20);
    ASSERT_EQ(kept.warnings.size(), 1u) << "said once";
    EXPECT_NE(kept.warnings[0].find("not kept after this run"), std::string::npos) << kept.warnings[0];
    EXPECT_EQ(file.best(), 20);
}

// Two runs whose games end at the same moment: the read, the comparison and
// the write of one never interleave with the other's, so the higher score
// stays whichever comes last. Each trial starts from 1000 and releases two
// processes at once, one ending a game with 2040, the other with 1890.
TEST(HighScoreFile, TwoRunsEndingGamesAtOnceKeepTheHigherScoreInEveryTrial) {
    constexpr int TRIALS = 300;
    test::TempDir dir;
    const std::string path = dir.file("high-score");
    int lost = 0, failed = 0, heldTooLong = 0;
    for (int trial = 0; trial < TRIALS; ++trial) {
        test::writeFile(path, "1000\n");
        // The higher score's process is forked first in half of the trials, last in the other.
        const std::int64_t scores[2] = {trial % 2 ? 2040 : 1890, trial % 2 ? 1890 : 2040};
        const std::vector<int> statuses =
            test::inProcessesAtOnce(2, [&](int index, const std::function<void()>& start) {
                int warned = 0, held = 0;
                HighScoreFile file(path, [&](const std::string& warning) {
                    const bool tooLong = warning.find("held by another run for more than") != std::string::npos;
                    if (!tooLong) std::cerr << "trial " << trial << ": " << warning << "\n";
                    ++(tooLong ? held : warned);
                });
                if (file.best() != 1000) return 1;
                start();
                file.gameEnded(scores[index]);
                return warned ? 2 : held ? 3 : 0;
            });
        // A loaded machine (a slow disk under the other's write) may keep the
        // lock from one run for more than its second: said, and no fault.
        for (int status : statuses) heldTooLong += status == 3;
        failed += std::count_if(statuses.begin(), statuses.end(), [](int s) { return s != 0 && s != 3; }) > 0;
        lost += test::readFile(path) != "2040\n";
    }
    EXPECT_EQ(lost, 0) << "the lower score stayed in " << lost << " of " << TRIALS << " trials";
    EXPECT_EQ(failed, 0) << failed << " of " << TRIALS << " trials read the wrong score or warned";
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"high-score"}) << "a lock or a temporary file is left";
    std::cout << TRIALS << " trials of two processes ending games at once: the lock held too long in " << heldTooLong
              << "; the higher score stayed in " << TRIALS - lost << "\n";
}

// A lock another run holds (one that is stuck) delays a write by a second
// at most: the score is written all the same, and that is said once.
TEST(HighScoreFile, ALockHeldElsewhereIsWaitedForASecondThenTheScoreIsWrittenWithOneWarning) {
    test::TempDir dir;
    const std::string path = dir.file("high-score");
    const std::string lockPath = path + HighScoreFile::LOCK_FILE_SUFFIX;
    const int held = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    Kept kept;
    HighScoreFile file(path, kept.warn());
    const auto began = std::chrono::steady_clock::now();
    file.gameEnded(500);
    file.gameEnded(600);
    const auto waited = std::chrono::steady_clock::now() - began;
    EXPECT_EQ(test::readFile(path), "600\n");
    ASSERT_EQ(kept.warnings.size(), 1u);
    EXPECT_EQ(kept.warnings[0].rfind("warning: " + lockPath + ": held by another run", 0), 0u) << kept.warnings[0];
    EXPECT_GE(waited, 2 * HighScoreFile::LOCK_WAIT) << "each write waits for the lock";
    EXPECT_TRUE(fs::exists(lockPath)) << "the lock of another run is not removed";
    ::close(held);
}

// The lock is the file at the lock's name: one that was removed while a
// run waited for it (the run before let go) is not, and the run waits for
// the new one that a third run holds.
TEST(HighScoreFile, ALockFileRemovedWhileWaitedForIsNotTheLock) {
    test::TempDir dir;
    const std::string path = dir.file("high-score");
    const std::string lockPath = path + HighScoreFile::LOCK_FILE_SUFFIX;
    auto holdNew = [&] {
        const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::flock(fd, LOCK_EX), 0);
        return fd;
    };
    auto letGo = [&](int fd) {
        ::unlink(lockPath.c_str());
        ::close(fd);
    };
    const int first = holdNew();
    Kept kept;
    HighScoreFile file(path, kept.warn());
    std::thread waiting([&] { file.gameEnded(1890); });
    std::this_thread::sleep_for(100ms);  // it has opened the first lock file and waits
    // The run that held it lets go, and a third takes the new lock file in between.
    ::unlink(lockPath.c_str());
    const int second = holdNew();
    ::close(first);
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(fs::exists(path)) << "written while another run held the lock";
    letGo(second);
    waiting.join();
    EXPECT_EQ(test::readFile(path), "1890\n");
    EXPECT_TRUE(kept.warnings.empty()) << kept.warnings[0];
    EXPECT_FALSE(fs::exists(lockPath));
}

TEST(HighScoreFile, DefaultsToTheStateFolder) {
    const char* saved = std::getenv("XDG_STATE_HOME");
    // Copied, because the setenv() below may invalidate the pointer that getenv() returned;
    // afterwards that pointer serves only to tell whether the variable was set.
    const std::string before = saved ? saved : "";
    setenv("XDG_STATE_HOME", "/somewhere/state", 1);
    EXPECT_EQ(defaultHighScorePath(), "/somewhere/state/retrace/high-score");
    unsetenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    if (home && *home == '/') {
        EXPECT_EQ(defaultHighScorePath(), std::string(home) + "/.local/state/retrace/high-score");
    }
    // If the variable was unset at the start, the unsetenv() above has already restored that.
    if (saved) setenv("XDG_STATE_HOME", before.c_str(), 1);
}

// Through the program: a game started and played by firing from the start
// ends with a score; the file named keeps the best of the runs, and a
// headless run without it writes nothing in the player's state folder.
TEST(HighScoreFile, TheProgramKeepsTheBestOfItsRunsOnlyInTheFileItIsGiven) {
    test::TempDir dir;
    const std::string file = dir.file("best"), script = dir.file("fire.txt");
    std::string fire = "60 type space\n";
    // The right shift goes down at 100 and up at 110, down again at 120, and so on up to 5990,
    // just inside the 6000 refreshes of a run.
    for (int r = 100; r < 6000; r += 20)
        fire += std::to_string(r) + " hold rshift\n" + std::to_string(r + 10) + " hold\n";
    test::writeFile(script, fire);
    // Both variables point into the temporary folder, so a stray write lands where the last check
    // can see it and not in the real home.
    const std::vector<std::string> env = {"HOME=" + dir.path().string(), "XDG_STATE_HOME=" + dir.file("state")};
    long best = 0;
    std::vector<long> scores;
    for (const char* seed : {"3", "4", "5"}) {
        const std::string trace = dir.file(std::string("t") + seed + ".jsonl");
        test::RunResult r = test::runRetraceBinary({"--headless", "--input", script, "--seed", seed, "--refreshes",
                                                    "6000", "--high-score-file", file, "--trace", trace},
                                                   env);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // The score of the game at its end, from the trace.
        long score = -1;
        for (const std::string& line : test::readLines(trace)) {
            if (line.find("\"gameOver\":-1") == std::string::npos) continue;
            // The 8 is the length of "score": with its quotes and colon, so the number runs from
            // there to the next comma.
            const auto at = line.find("\"score\":") + 8;
            score = std::stol(line.substr(at, line.find(',', at) - at));
            break;
        }
        ASSERT_GT(score, 0) << "no game ended with points in run " << seed;
        scores.push_back(score);
        best = std::max(best, score);
        EXPECT_EQ(test::readFile(file), std::to_string(best) + "\n") << "after run " << seed;
    }
    // The three seeds cover both outcomes: a lower score that must leave the file alone and a
    // higher one that must replace it.
    EXPECT_LT(scores[1], scores[0]) << "the second run should score less, and leave the first run's best";
    EXPECT_GT(scores[2], scores[0]);
    // The same run without the option leaves the state folder alone.
    test::RunResult r =
        test::runRetraceBinary({"--headless", "--input", script, "--seed", "5", "--refreshes", "6000"}, env);
    EXPECT_EQ(r.status, 0) << r.err;
    // The earlier runs had the same environment, so this also shows that they wrote only to the
    // file they were given.
    EXPECT_FALSE(fs::exists(dir.file("state")));
}

}  // namespace
}  // namespace retrace
