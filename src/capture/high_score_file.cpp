// SPDX-License-Identifier: GPL-2.0-or-later
#include "capture/high_score_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <thread>
#include <vector>

#include "capture/atomic_write.hpp"
#include "capture/output_path.hpp"
#include "cli/user_folders.hpp"
#include "failure/failure.hpp"

namespace retrace {

namespace {

namespace fs = std::filesystem;

// What the file holds: a score, nothing (no file), damage that is kept
// aside, or something that is no best-score file at all and is left alone.
struct Reading {
    bool missing = false;
    std::optional<std::int64_t> score;
    std::string problem;
    bool somethingElse = false;
};

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The score in a file's text: digits, with blanks and line ends (a CR too)
// around them and nowhere else.
std::optional<std::int64_t> scoreIn(std::string_view text) {
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    if (text.empty() || text.size() > 10) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    const std::int64_t value = std::strtoll(std::string(text).c_str(), nullptr, 10);
    if (value > HighScoreFile::MAX_SCORE) return std::nullopt;
    return value;
}

// What is left of a score that was being written when the machine stopped
// or the disk filled (nothing, zeros, a cut or overlong number): digits,
// NUL bytes and blanks only. Any other text (a word, a sign, a second
// number) is plainly something else, and not ours to move.
bool damagedScore(std::string_view text) {
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    for (char c : text)
        if ((c < '0' || c > '9') && c != '\0') return false;
    return true;
}

std::string kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

// Reads the file `path` names, through symbolic links.
Reading readScore(const std::string& path) {
    Reading r;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            r.missing = true;
        } else {
            r.problem = systemReason(errno);
            // A loop of links is no score that was damaged.
            r.somethingElse = errno == ELOOP;
        }
        return r;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        r.problem = kindOf(info.st_mode) + ", not a best score";
        r.somethingElse = true;
        return r;
    }
    std::string text;
    char chunk[256];
    while (text.size() <= HighScoreFile::MAX_FILE_BYTES) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            r.problem = systemReason(errno);
            ::close(fd);
            return r;
        }
        if (n == 0) break;
        text.append(chunk, std::size_t(n));
    }
    ::close(fd);
    if (text.size() > HighScoreFile::MAX_FILE_BYTES) {
        const auto bytes = std::max<std::int64_t>(std::int64_t(text.size()), info.st_size);
        r.problem = "holds " + std::to_string(bytes) + " bytes, more than a best score ever takes";
        r.somethingElse = true;
        return r;
    }
    r.score = scoreIn(text);
    if (r.score) return r;
    if (damagedScore(text)) {
        r.problem = "a damaged score";
    } else {
        r.problem = "not a number, so no best score";
        r.somethingElse = true;
    }
    return r;
}

// Moves a damaged file aside without replacing anything; the new name, or
// nothing when it could not be moved. A link's target is moved, the link
// stays. Only a regular file is moved: anything else was never ours.
std::optional<std::string> moveAside(const std::string& path) {
    const std::string target = finalLinkTarget(path);
    struct stat what {};
    if (::lstat(target.c_str(), &what) != 0 || !S_ISREG(what.st_mode)) return std::nullopt;
    for (int n = 1; n < 10; ++n) {
        const std::string to = target + ".bad" + (n == 1 ? "" : "." + std::to_string(n));
        // link() never replaces a file that exists.
        if (::link(target.c_str(), to.c_str()) == 0) {
            ::unlink(target.c_str());
            return to;
        }
        if (errno == EEXIST) continue;
        struct stat info {};
        if (::lstat(to.c_str(), &info) == 0) continue;
        // A file system without hard links.
        if (::renameat2(AT_FDCWD, target.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return to;
        return std::nullopt;
    }
    return std::nullopt;
}

// The lock that every run takes to read, compare and write the best score:
// a file beside it, locked (flock) for that moment and removed when let go.
// A run that opened the file just before it went finds, once it has the
// lock, that the name no longer leads to it, and opens the new one.
class ScoreLock {
public:
    enum class State { Held, Busy, Failed };

    ScoreLock(const std::string& path, std::chrono::milliseconds wait) : path_(path) {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        for (;;) {
            fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0644);
            if (fd_ < 0) {
                state_ = State::Failed;
                return;
            }
            while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
                if (errno == EINTR) continue;
                // No locks on this file system: written without.
                if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
                    state_ = errno == EWOULDBLOCK ? State::Busy : State::Failed;
                    closeFile();
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            struct stat held {
            }, named{};
            if (::fstat(fd_, &held) == 0 && ::lstat(path_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
                held.st_ino == named.st_ino) {
                state_ = State::Held;
                return;
            }
            closeFile();
        }
    }
    ~ScoreLock() {
        // Removed while still held, so that no run takes the lock of a file that is going.
        if (state_ == State::Held) ::unlink(path_.c_str());
        closeFile();
    }
    ScoreLock(const ScoreLock&) = delete;
    ScoreLock& operator=(const ScoreLock&) = delete;

    State state() const { return state_; }

private:
    void closeFile() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    std::string path_;
    int fd_ = -1;
    State state_ = State::Failed;
};

}  // namespace

std::optional<std::string> defaultHighScorePath() {
    const std::optional<fs::path> base = xdgBaseFolder("XDG_STATE_HOME", ".local/state");
    if (!base) return std::nullopt;
    return (*base / "retrace" / "high-score").string();
}

HighScoreFile::HighScoreFile(std::string path, Warn warn) : path_(std::move(path)), warn_(std::move(warn)) {
    Reading r = readScore(path_);
    std::optional<std::string> moved;
    if (!r.score && !r.missing && !r.somethingElse) {
        // Damage is moved aside under the lock, so that two runs starting
        // together do not both move it.
        ScoreLock lock(finalLinkTarget(path_) + LOCK_FILE_SUFFIX, LOCK_WAIT);
        r = readScore(path_);
        if (!r.score && !r.missing && !r.somethingElse) {
            moved = moveAside(path_);
            if (!moved) r.somethingElse = true;
        }
    }
    if (r.score) {
        best_ = *r.score;
        return;
    }
    if (r.missing) return;
    std::string message = "warning: " + path_ + ": " + r.problem + "; the best score starts from 0";
    if (moved) {
        message += ", and the file is kept as " + *moved;
    } else {
        writable_ = false;
        message +=
            ", and the file is left as it is (nothing is written to it; remove it, or name another file "
            "with --high-score-file)";
    }
    if (warn_) warn_(message);
}

void HighScoreFile::gameEnded(std::int64_t score) {
    if (score <= best_) return;
    best_ = std::min(score, MAX_SCORE);
    if (!writable_ || failed_) return;
    auto fail = [this](const std::string& why) {
        failed_ = true;
        if (warn_) warn_("warning: " + path_ + ": " + why + "; the best score is not kept after this run");
    };
    // A symbolic link is written through, into its target's folder as it
    // is; the file's own folder is made when missing.
    const std::string target = finalLinkTarget(path_);
    if (target == path_) {
        std::error_code ec;
        const fs::path folder = fs::path(path_).parent_path();
        if (!folder.empty()) {
            fs::create_directories(folder, ec);
            if (ec) return fail(folder.string() + ": " + ec.message());
        }
    }
    const ScoreLock lock(target + LOCK_FILE_SUFFIX, LOCK_WAIT);
    if (lock.state() == ScoreLock::State::Busy && !lockWarned_) {
        lockWarned_ = true;
        if (warn_)
            warn_("warning: " + target + LOCK_FILE_SUFFIX + ": held by another run for more than " +
                  std::to_string(LOCK_WAIT.count() / 1000) + " s; the best score is written without the lock");
    }
    // Another run may have written a higher score meanwhile: that one stays.
    const Reading now = readScore(path_);
    if (now.score && *now.score >= best_) {
        best_ = *now.score;
        return;
    }
    if (now.somethingElse) return fail(now.problem);
    if (!now.score && !now.missing) {
        // Damaged since it was read: kept aside as at the start.
        if (!moveAside(path_)) return fail(now.problem);
    }
    // Whole or not at all: a full disk leaves the score that was there.
    if (const auto failure = writeFileAtomically(path_, std::to_string(best_) + "\n", {0644}))
        return fail(systemReason(failure->error));
}

}  // namespace retrace
