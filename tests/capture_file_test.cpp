// SPDX-License-Identifier: GPL-2.0-or-later
// The two ways a run writes a file, in-process: a CaptureFile that grows
// (its header never on the disk before what it counts), and
// writeFileAtomically (its options, as the settings file uses them).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "capture/atomic_write.hpp"
#include "capture/capture_file.hpp"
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
    file.flushAtOpen();
    EXPECT_EQ(test::readFile(path), "h0");
    file.write("data");
    EXPECT_EQ(test::readFile(path), "h0") << "held until a flush";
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
        made.discard();
        old.discard();
    }
    EXPECT_FALSE(fs::exists(dir.file("new.txt")));
    EXPECT_EQ(test::readFile(dir.file("old.txt")), "kept");
    {
        CaptureFile old(dir.file("old.txt"), CaptureFile::Kind::Lines);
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
    fs::create_symlink("target.txt", dir.file("link.txt"));
    EXPECT_FALSE(writeFileAtomically(dir.file("link.txt"), "x"));
    EXPECT_TRUE(fs::is_symlink(dir.file("link.txt")));
    EXPECT_EQ(test::readFile(dir.file("target.txt")), "x");

    test::makeFifo(dir.file("fifo"));
    auto failure = writeFileAtomically(dir.file("fifo"), "x");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->error, ENXIO);
    EXPECT_EQ(failure->message, dir.file("fifo") + ": cannot write: no process is reading this FIFO");
    EXPECT_TRUE(fs::is_fifo(dir.file("fifo")));
}

}  // namespace
}  // namespace retrace
