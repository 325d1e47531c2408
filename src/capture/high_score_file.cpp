// SPDX-License-Identifier: GPL-2.0-or-later
#include "capture/high_score_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "capture/atomic_write.hpp"
#include "cli/user_folders.hpp"
#include "failure/failure.hpp"

namespace retrace {

namespace {

namespace fs = std::filesystem;

// What a file holds: a score, nothing (no file), or damage (with why).
struct Reading {
    bool missing = false;
    std::optional<std::int64_t> score;
    std::string problem;
};

// The file's text must be digits and one end of line at most: anything else
// is damage, not a score to guess at.
Reading readScore(const std::string& path) {
    Reading r;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) r.missing = true;
        else r.problem = systemReason(errno);
        return r;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        r.problem = "not a regular file";
        return r;
    }
    std::string text;
    char chunk[64];
    while (text.size() <= 32) {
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
    if (!text.empty() && text.back() == '\n') text.pop_back();
    bool digits = !text.empty() && text.size() <= 10;
    for (char c : text)
        if (c < '0' || c > '9') digits = false;
    if (!digits) {
        r.problem = "not a score";
        return r;
    }
    const std::int64_t value = std::strtoll(text.c_str(), nullptr, 10);
    if (value > HighScoreFile::MAX_SCORE) {
        r.problem = "not a score";
        return r;
    }
    r.score = value;
    return r;
}

// Moves a damaged file aside without replacing anything; the new name, or
// nothing when it could not be moved. A device, FIFO or socket is never
// moved: it was not ours, and one like /dev/null must stay where it is.
std::optional<std::string> moveAside(const std::string& path) {
    struct stat what {};
    if (::lstat(path.c_str(), &what) != 0) return std::nullopt;
    if (!S_ISREG(what.st_mode) && !S_ISDIR(what.st_mode) && !S_ISLNK(what.st_mode)) return std::nullopt;
    for (int n = 1; n < 10; ++n) {
        const std::string to = path + ".bad" + (n == 1 ? "" : "." + std::to_string(n));
        // link() never replaces a file that exists; a folder or the like is renamed instead.
        if (::link(path.c_str(), to.c_str()) == 0) {
            ::unlink(path.c_str());
            return to;
        }
        if (errno == EEXIST) continue;
        struct stat info {};
        if (::lstat(to.c_str(), &info) == 0) continue;
        if (::rename(path.c_str(), to.c_str()) == 0) return to;
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> defaultHighScorePath() {
    const std::optional<fs::path> base = xdgBaseFolder("XDG_STATE_HOME", ".local/state");
    if (!base) return std::nullopt;
    return (*base / "retrace" / "high-score").string();
}

HighScoreFile::HighScoreFile(std::string path, Warn warn) : path_(std::move(path)), warn_(std::move(warn)) {
    const Reading r = readScore(path_);
    if (r.score) {
        best_ = *r.score;
        return;
    }
    if (r.missing) return;
    std::string message = "warning: " + path_ + ": " + r.problem + "; the best score starts from 0";
    if (auto moved = moveAside(path_)) {
        message += ", and the file is kept as " + *moved;
    } else {
        writable_ = false;
        message += ", and the file is left as it is (nothing is written to it)";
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
    // Another run may have written a higher score meanwhile: that one stays.
    const Reading now = readScore(path_);
    if (now.score && *now.score >= best_) {
        best_ = *now.score;
        return;
    }
    if (!now.score && !now.missing) {
        // Damaged since it was read: kept aside as at the start.
        if (!moveAside(path_)) return fail(now.problem);
    }
    std::error_code ec;
    const fs::path folder = fs::path(path_).parent_path();
    if (!folder.empty()) {
        fs::create_directories(folder, ec);
        if (ec) return fail(folder.string() + ": " + ec.message());
    }
    // Whole or not at all: a full disk leaves the score that was there.
    if (const auto failure = writeFileAtomically(path_, std::to_string(best_) + "\n", {0644}))
        return fail(systemReason(failure->error));
}

}  // namespace retrace
