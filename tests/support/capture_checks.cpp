// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/capture_checks.hpp"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "cli/script.hpp"
#include "support/app_run.hpp"

namespace retrace::test {

namespace {

// Checks capture files by walking their bytes or lines and comparing what the headers claim with
// what is there, and compares folders before and after a run. The check functions load the file
// whole, report mismatches as GoogleTest failures under the file's path, and mostly return a count
// that the test can compare further. Multi-byte header fields are decoded as little-endian, and
// the caller of a decoder must have made sure that the bytes exist. The Ending argument decides
// whether an uncounted or cut tail is a failure. The special-file makers throw instead, since a
// test cannot go on without its setup.
std::uint32_t u32(const std::string& d, std::size_t at) {
    return std::uint32_t(std::uint8_t(d[at])) | std::uint32_t(std::uint8_t(d[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(d[at + 2])) << 16 | std::uint32_t(std::uint8_t(d[at + 3])) << 24;
}
std::uint16_t u16(const std::string& d, std::size_t at) {
    return std::uint16_t(std::uint8_t(d[at]) | std::uint8_t(d[at + 1]) << 8);
}

// The text up to the end of its last whole line; what follows must be a cut
// line of a killed run.
std::string wholeLines(const std::string& text, Ending ending) {
    // Without any newline there is no whole line, so the result is empty; "ab\ncd" gives "ab\n",
    // and the leftover "cd" fails only a completed run.
    const std::size_t end = text.rfind('\n');
    const std::string whole = end == std::string::npos ? std::string() : text.substr(0, end + 1);
    if (ending == Ending::Completed) {
        EXPECT_EQ(whole.size(), text.size()) << "the last line is cut off";
    }
    return whole;
}

}  // namespace

std::int64_t checkWav(const std::string& path, Ending ending) {
    const std::string d = readFile(path);
    SCOPED_TRACE(path);
    if (d.size() < 44 || d.compare(0, 4, "RIFF") != 0 || d.compare(8, 4, "WAVE") != 0) {
        ADD_FAILURE() << "not a WAV file (" << d.size() << " bytes)";
        return -1;
    }
    // The RIFF length leaves out its own 8-byte header. Widening before the addition keeps a
    // length near the 32-bit limit from wrapping.
    const std::size_t riffEnd = std::size_t(u32(d, 4)) + 8;
    if (ending == Ending::Completed) {
        EXPECT_EQ(riffEnd, d.size()) << "the RIFF length";
    } else {
        EXPECT_LE(riffEnd, d.size()) << "the RIFF length counts more than the file holds";
    }
    std::size_t at = 12;
    std::uint16_t blockAlign = 0;
    std::int64_t frames = -1;
    // Both bounds matter: after a kill the file may go on past riffEnd, and those uncounted bytes
    // must not be read as chunks.
    while (at + 8 <= riffEnd && at + 8 <= d.size()) {
        const std::string id = d.substr(at, 4);
        const std::uint32_t size = u32(d, at + 4);
        if (at + 8 + size > d.size()) {
            ADD_FAILURE() << "chunk " << id << " runs past the end of the file";
            return -1;
        }
        // The block align, the bytes of one sample frame, sits 12 bytes into the fmt body. It must
        // be known before the data chunk can be counted in frames.
        if (id == "fmt ") blockAlign = u16(d, at + 8 + 12);
        if (id == "data") {
            EXPECT_NE(blockAlign, 0) << "data before fmt";
            if (blockAlign) {
                EXPECT_EQ(size % blockAlign, 0u) << "a sample frame cut in half";
                // With a block align of 4, a data size of 400 gives 100 frames.
                frames = size / blockAlign;
            }
        }
        // Chunks are padded to an even length and the size does not count the pad byte: a size of
        // 5 advances 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    EXPECT_EQ(at, riffEnd) << "the chunks do not add up to the RIFF length";
    EXPECT_GE(frames, 0) << "no data chunk";
    return frames;
}

std::int64_t checkDro(const std::string& path, Ending ending) {
    const std::string d = readFile(path);
    SCOPED_TRACE(path);
    if (d.size() < 26 || d.compare(0, 8, "DBRAWOPL") != 0) {
        ADD_FAILURE() << "not a DRO file (" << d.size() << " bytes)";
        return -1;
    }
    EXPECT_EQ(u16(d, 8), 2);
    const std::uint32_t pairs = u32(d, 12), ms = u32(d, 16);
    const std::size_t codemap = std::uint8_t(d[25]);
    // The pairs start after the 26 fixed bytes and the codemap, whose length is the last of those
    // bytes; a codemap of 3 puts the first pair at byte 29.
    const std::size_t start = 26 + codemap;
    const std::uint8_t shortDelay = std::uint8_t(d[23]), longDelay = std::uint8_t(d[24]);
    // This must come before the loop below, which reads two bytes for each counted pair without
    // further checks.
    if (start + 2 * std::size_t(pairs) > d.size()) {
        ADD_FAILURE() << "the header counts " << pairs << " pairs, the file holds " << (d.size() - start) / 2;
        return -1;
    }
    if (ending == Ending::Completed) {
        EXPECT_EQ(d.size(), start + 2 * std::size_t(pairs)) << "bytes that the header does not count";
    }
    std::int64_t delays = 0;
    for (std::size_t i = start; i < start + 2 * std::size_t(pairs); i += 2) {
        const std::uint8_t code = std::uint8_t(d[i]), value = std::uint8_t(d[i + 1]);
        // Delay codes are tested before the codemap range, as they are not register codes. Values
        // are stored less one: a short delay of 9 adds 10 ms, a long delay of 1 adds 2 * 256 = 512
        // ms.
        if (code == shortDelay) delays += value + 1;
        else if (code == longDelay) delays += (value + 1) * 256;
        else EXPECT_LT(code, codemap) << "a code outside the codemap at byte " << i;
    }
    EXPECT_EQ(delays, std::int64_t(ms)) << "the header's milliseconds";
    return ms;
}

std::vector<std::string> traceLines(const std::string& path) {
    std::vector<std::string> lines;
    // Killed is passed whatever the run's ending, so that a cut last line is dropped silently;
    // checkTrace reports it itself.
    const std::string d = wholeLines(readFile(path), Ending::Killed);
    for (std::size_t at = 0; at < d.size();) {
        // The text is empty or ends in a newline, so this search cannot fail.
        const std::size_t end = d.find('\n', at);
        lines.push_back(d.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

std::int64_t checkTrace(const std::string& path, Ending ending) {
    SCOPED_TRACE(path);
    // Called only for its check of the ending; the lines themselves come from traceLines.
    wholeLines(readFile(path), ending);
    std::int64_t n = 0;
    for (const std::string& text : traceLines(path)) {
        // With exceptions off, bad JSON comes back as a discarded value instead of a throw.
        const auto line = nlohmann::json::parse(text, nullptr, false);
        if (line.is_discarded()) {
            ADD_FAILURE() << "line " << n + 1 << " is not JSON";
            return n;
        }
        // The default of -1 can never equal n, so a line without a refresh number fails too.
        if (line.value("refresh", std::int64_t(-1)) != n) {
            ADD_FAILURE() << "line " << n + 1 << " is not refresh " << n;
            return n;
        }
        ++n;
    }
    return n;
}

std::int64_t checkOplLog(const std::string& path, Ending ending) {
    SCOPED_TRACE(path);
    const std::string d = wholeLines(readFile(path), ending);
    std::int64_t n = 0, last = 0;
    for (std::size_t at = 0; at < d.size(); ++n) {
        const std::size_t end = d.find('\n', at);
        const std::string line = d.substr(at, end - at);
        at = end + 1;
        long long refresh = -1;
        unsigned reg = 0, value = 0;
        char rest = 0;
        // The trailing %c catches extra text: "0 20 01" converts three fields, "0 20 01x" four.
        // The length check rejects unpadded values such as "0 1 2", as the shortest valid line has
        // 7 characters.
        if (std::sscanf(line.c_str(), "%lld %2X %2X%c", &refresh, &reg, &value, &rest) != 3 || line.size() < 7) {
            ADD_FAILURE() << "line " << n + 1 << " is not REFRESH RR VV: " << line;
            return n;
        }
        // Equal refreshes pass, since several writes may share one; starting last at 0 also
        // rejects a negative first number.
        EXPECT_GE(refresh, last) << "line " << n + 1;
        last = refresh;
    }
    return n;
}

void checkRecording(const std::string& path) {
    const std::string d = readFile(path);
    SCOPED_TRACE(path);
    // The assertion returns from the function, which keeps back() from being called on an empty
    // string.
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(d.back(), '\n') << "the last line is cut off";
    EXPECT_NO_THROW(parseScript(d, path));
}

void makeCharDevice(const std::string& path, unsigned major, unsigned minor) {
    // The process umask still applies to the 0666, here and in makeFifo.
    if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(major, minor)) != 0)
        throw std::runtime_error("mknod " + path + ": " + std::strerror(errno));
}

void makeFifo(const std::string& path) {
    if (::mkfifo(path.c_str(), 0666) != 0) throw std::runtime_error("mkfifo " + path + ": " + std::strerror(errno));
}

int makeSocket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Using >= leaves room for the terminating zero that the copy below includes.
    if (fd < 0 || path.size() >= sizeof address.sun_path) throw std::runtime_error("socket " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0)
        throw std::runtime_error("bind " + path + ": " + std::strerror(errno));
    return fd;
}

FolderSnapshot snapshotFolder(const std::string& folder) {
    FolderSnapshot snapshot;
    DIR* dir = ::opendir(folder.c_str());
    // A folder that cannot be opened gives the same empty snapshot as an empty folder.
    if (!dir) return snapshot;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = folder + "/" + name;
        struct stat st {};
        // lstat describes a symbolic link itself, not its target; an entry that cannot be examined
        // is left out.
        if (::lstat(path.c_str(), &st) != 0) continue;
        FolderEntry e;
        e.mode = st.st_mode;
        e.rdev = st.st_rdev;
        e.inode = st.st_ino;
        if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
            // readlink adds no terminating zero, so the length has to come from its result.
            if (n > 0) e.link.assign(target, std::size_t(n));
        }
        // Only regular files are read: opening a FIFO for reading would block until a writer came.
        if (S_ISREG(st.st_mode)) e.content = readFile(path);
        snapshot[name] = e;
    }
    ::closedir(dir);
    return snapshot;
}

std::string folderChanges(const FolderSnapshot& before, const FolderSnapshot& after) {
    std::string changes;
    // The inode is compared before the rest, so a file swapped for an identical copy counts as
    // replaced, not as unchanged. A renamed entry shows up twice, as removed here and as made
    // below.
    for (const auto& [name, entry] : before) {
        auto found = after.find(name);
        if (found == after.end()) changes += name + ": removed\n";
        else if (found->second.inode != entry.inode) changes += name + ": replaced\n";
        else if (!(found->second == entry)) changes += name + ": changed\n";
    }
    for (const auto& [name, entry] : after)
        if (!before.count(name)) changes += name + ": made\n";
    return changes;
}

}  // namespace retrace::test
