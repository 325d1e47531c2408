// SPDX-License-Identifier: GPL-2.0-or-later
// The ways a run writes a file, in-process: a CaptureFile that grows (its
// header never on the disk before what it counts), writeFileAtomically (its
// options, as the settings file uses them), an output another run holds,
// and the new names of the captures a player asks for.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "capture/atomic_write.hpp"
#include "capture/capture_file.hpp"
#include "capture/capture_folder.hpp"
#include "capture/output_file.hpp"
#include "capture/output_path.hpp"
#include "support/app_run.hpp"
#include "support/capture_checks.hpp"

namespace retrace {
namespace {

namespace fs = std::filesystem;

TEST(CaptureFile, AHeaderNeverReachesTheDiskBeforeWhatItCounts) {
    test::TempDir dir;
    const std::string path = dir.file("h.bin");
    CaptureFile file(path, CaptureFile::Kind::Headed);
    file.write("H0");
    file.writeAt(0, "h0");  // not on the disk yet: changed where it is held
    // Puts the held "h0" on the disk, so the later change to position 0 has to deal with bytes
    // already written.
    file.flushAtOpen();
    EXPECT_EQ(test::readFile(path), "h0");
    file.write("data");
    EXPECT_EQ(test::readFile(path), "h0") << "held until a flush";
    // Position 0 is on the disk by now while "data" is still held, so this write has to push the
    // held data out first. In the other order, a run that stopped in between would leave a header
    // counting data that is absent.
    file.writeAt(0, "H1");
    EXPECT_EQ(test::readFile(path), "H1data") << "the data first, then the header that counts it";
    file.close();
    EXPECT_EQ(test::readFile(path), "H1data");
}

TEST(CaptureFile, ARunThatDoesNotStartRemovesOnlyTheFileItMadeAndLeavesOthersAsTheyWere) {
    test::TempDir dir;
    test::writeFile(dir.file("old.txt"), "kept");
    {
        CaptureFile made(dir.file("new.txt"), CaptureFile::Kind::Lines);
        CaptureFile old(dir.file("old.txt"), CaptureFile::Kind::Lines);
        // Only new.txt was absent before, so only it may go. That old.txt still reads "kept" shows
        // that opening it did not empty it.
        made.discard();
        old.discard();
    }
    EXPECT_FALSE(fs::exists(dir.file("new.txt")));
    EXPECT_EQ(test::readFile(dir.file("old.txt")), "kept");
    {
        CaptureFile old(dir.file("old.txt"), CaptureFile::Kind::Lines);
        // Without discard() the old contents are replaced, not added to. The block's end destroys
        // the file object, so everything is written before the check reads it.
        old.write("new\n");
    }
    EXPECT_EQ(test::readFile(dir.file("old.txt")), "new\n");
}

TEST(AtomicWrite, NewFilesTakeTheirModeLessTheUmaskAndExistingOnesAreKeptWhenAsked) {
    test::TempDir dir;
    const std::string path = dir.file("settings.conf");
    const mode_t mask = umask(027);
    EXPECT_FALSE(writeFileAtomically(path, "a = 1\n", {.newFileMode = 0664, .replace = false}));
    umask(mask);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(test::readFile(path), "a = 1\n");

    auto failure = writeFileAtomically(path, "a = 2\n", {.replace = false});
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->error, EEXIST);
    EXPECT_EQ(failure->message, path + ": cannot write: exists already");
    EXPECT_EQ(test::readFile(path), "a = 1\n");

    EXPECT_FALSE(writeFileAtomically(path, "a = 3\n"));
    EXPECT_EQ(test::readFile(path), "a = 3\n");
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(AtomicWrite, ADanglingLinkGetsItsTargetAndAFifoWithoutReaderFailsAtOnce) {
    test::TempDir dir;
    // The target is relative, so it resolves in the link's own directory, where it does not exist
    // yet.
    fs::create_symlink("target.txt", dir.file("link.txt"));
    EXPECT_FALSE(writeFileAtomically(dir.file("link.txt"), "x"));
    EXPECT_TRUE(fs::is_symlink(dir.file("link.txt")));
    EXPECT_EQ(test::readFile(dir.file("target.txt")), "x");

    test::makeFifo(dir.file("fifo"));
    // A plain blocking open for writing would wait here for a reader and hang the test. ENXIO is
    // what a non-blocking open gives instead.
    auto failure = writeFileAtomically(dir.file("fifo"), "x");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->error, ENXIO);
    EXPECT_EQ(failure->message, dir.file("fifo") + ": cannot write: no process is reading this FIFO");
    EXPECT_TRUE(fs::is_fifo(dir.file("fifo")));
}

// A regular file open as an output is left to the run that writes it: a
// second output of it, a whole-file write over it and the check before a
// run all say so, until it is closed. A device is never held.
TEST(OutputFile, AFileOpenAsAnOutputIsLeftToItsWriter) {
    test::TempDir dir;
    const std::string path = dir.file("t.jsonl"), null = dir.file("null");
    test::makeCharDevice(null, 1, 3);
    {
        OutputFile first(path);
        ASSERT_TRUE(first.isOpen()) << first.problem();
        ASSERT_TRUE(first.write("the first run's\n"));
        const OutputFile second(path);
        EXPECT_FALSE(second.isOpen());
        EXPECT_EQ(second.problem(), BEING_WRITTEN_REASON);
        const auto failure = writeFileAtomically(path, "a dump\n");
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message, path + ": cannot write: is being written by another run");
        EXPECT_EQ(outputPathProblem(path), path + ": is being written by another run");
        EXPECT_EQ(test::readFile(path), "the first run's\n");
        const OutputFile device(null), again(null);
        EXPECT_TRUE(device.isOpen() && again.isOpen());
    }
    EXPECT_EQ(outputPathProblem(path), std::nullopt);
    EXPECT_FALSE(writeFileAtomically(path, "a dump\n"));
    EXPECT_TRUE(OutputFile(path).isOpen());
}

// Two windows saving a screenshot (F12) or starting a video (F9) in the
// same second both choose the same name first: the one that comes second
// takes the next free name, and neither capture is lost. Each trial releases
// two processes at once into a folder of its own.
TEST(CaptureFolder, TwoRunsMakingCapturesAtOnceTakeTwoNames) {
    constexpr int TRIALS = 40;
    int lost = 0;
    for (int trial = 0; trial < TRIALS; ++trial) {
        test::TempDir dir;
        const std::string folder = dir.file("captures");
        const std::vector<int> statuses =
            test::inProcessesAtOnce(4, [&](int index, const std::function<void()>& start) {
                CaptureFolder captures(folder);
                const std::string mine = "run " + std::to_string(index) + "\n";
                start();
                if (index < 2) {
                    OrFailure<OutputFile> file = captures.createNewFile("mp4");
                    return file && file->write(mine) && file->close() ? 0 : 1;
                }
                return captures.writeNewFile("png", mine) ? 0 : 1;
            });
        std::vector<std::string> held;
        for (const auto& e : fs::directory_iterator(folder)) held.push_back(test::readFile(e.path()));
        std::sort(held.begin(), held.end());
        const std::vector<std::string> all = {"run 0\n", "run 1\n", "run 2\n", "run 3\n"};
        lost += statuses != std::vector<int>{0, 0, 0, 0} || held != all;
    }
    EXPECT_EQ(lost, 0) << "a capture was lost or not made in " << lost << " of " << TRIALS << " trials";
}

}  // namespace
}  // namespace retrace
