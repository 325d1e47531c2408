// SPDX-License-Identifier: GPL-2.0-or-later
// The best score kept between runs: read, raised and written whole, and a
// damaged file kept aside, never written over; then through the program:
// kept across two runs, and left alone by runs that must stay the same.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "capture/high_score_file.hpp"
#include "support/app_run.hpp"

namespace retrace {
namespace {

namespace fs = std::filesystem;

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

TEST(HighScoreFile, ADamagedFileIsKeptAsBadWithOneWarningAndTheScoreStartsFromZero) {
    // An empty file counts as damage, unlike a missing one, which gives 0 without a warning. The
    // others are a trailing letter, a sign, a number beyond 32 bits, a second newline and bytes
    // that are no text.
    const std::vector<std::string> damaged = {"", "12x\n", "-5\n", "99999999999\n", "1230\n\n", "\x89PNG"};
    for (const std::string& text : damaged) {
        SCOPED_TRACE("'" + text + "'");
        test::TempDir dir;
        const std::string path = dir.file("high-score");
        test::writeFile(path, text);
        if (text == "12x\n") test::writeFile(path + ".bad", "older damage\n");  // taken: the next name
        Kept kept;
        HighScoreFile file(path, kept.warn());
        EXPECT_EQ(file.best(), 0);
        ASSERT_EQ(kept.warnings.size(), 1u);
        const std::string bad = text == "12x\n" ? path + ".bad.2" : path + ".bad";
        // rfind() with position 0 can match only at the very start, so this is a test for a
        // prefix.
        EXPECT_EQ(kept.warnings[0].rfind("warning: " + path + ": ", 0), 0u) << kept.warnings[0];
        EXPECT_NE(kept.warnings[0].find("kept as " + bad), std::string::npos) << kept.warnings[0];
        EXPECT_EQ(test::readFile(bad), text);
        if (text == "12x\n") {
            EXPECT_EQ(test::readFile(path + ".bad"), "older damage\n");
        }
        // The damaged file was moved, not copied, which leaves its name free for the new score
        // below.
        EXPECT_FALSE(fs::exists(path));
        file.gameEnded(70);
        EXPECT_EQ(test::readFile(path), "70\n");
        EXPECT_EQ(kept.warnings.size(), 1u);
    }
}

TEST(HighScoreFile, WhatCannotBeReadOrWrittenIsSaidOnceAndNeverWrittenOver) {
    {
        SCOPED_TRACE("a folder where the file should be, in a folder that cannot be changed");
        test::TempDir dir;
        const fs::path locked = dir.path() / "locked";
        // Makes a folder named high-score. Mode 0555 on its parent then stops an ordinary user
        // from renaming it, since a rename needs write permission on the folder that holds the
        // entry.
        fs::create_directories(locked / "high-score");
        ::chmod(locked.c_str(), 0555);
        Kept kept;
        HighScoreFile file((locked / "high-score").string(), kept.warn());
        const bool root = ::geteuid() == 0;  // root moves it aside all the same
        ASSERT_EQ(kept.warnings.size(), 1u);
        EXPECT_NE(kept.warnings[0].find(root ? "kept as" : "left as it is"), std::string::npos) << kept.warnings[0];
        file.gameEnded(100);
        // The best still rises in memory when it cannot be written.
        EXPECT_EQ(file.best(), 100);
        if (!root) {
            EXPECT_TRUE(fs::is_directory(locked / "high-score"));
        }
        ::chmod(locked.c_str(), 0755);
    }
    {
        SCOPED_TRACE("a device or a FIFO given as the file");
        test::TempDir dir;
        const std::string fifo = dir.file("fifo"), device = dir.file("null");
        // A plain open of a FIFO for reading waits for a writer, so code that opened it before
        // looking at its type would hang here.
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
        std::vector<std::string> nodes = {fifo};
        // Making a device node needs privileges; without them only the FIFO is tried.
        if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0)
            nodes.push_back(device);  // a private /dev/null
        for (const std::string& node : nodes) {
            // The inode and mode are noted first: a new file renamed over the node would show
            // another inode, and a changed type or permission another mode.
            struct stat before {};
            ASSERT_EQ(::lstat(node.c_str(), &before), 0);
            Kept kept;
            HighScoreFile file(node, kept.warn());
            file.gameEnded(100);
            EXPECT_EQ(file.best(), 100);
            ASSERT_EQ(kept.warnings.size(), 1u) << node;
            EXPECT_NE(kept.warnings[0].find("left as it is"), std::string::npos) << kept.warnings[0];
            struct stat after {};
            ASSERT_EQ(::lstat(node.c_str(), &after), 0) << node << " was moved or removed";
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_FALSE(fs::exists(node + ".bad"));
        }
    }
    {
        SCOPED_TRACE("no folder can be made");
        test::TempDir dir;
        // A regular file used as a parent folder makes the creation fail for root too, so this
        // case needs no branch on the user.
        test::writeFile(dir.file("plain"), "a file, not a folder\n");
        Kept kept;
        HighScoreFile file(dir.file("plain") + "/retrace/high-score", kept.warn());
        file.gameEnded(10);
        file.gameEnded(20);
        ASSERT_EQ(kept.warnings.size(), 1u) << "said once";
        EXPECT_NE(kept.warnings[0].find("not kept after this run"), std::string::npos) << kept.warnings[0];
        EXPECT_EQ(file.best(), 20);
    }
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
