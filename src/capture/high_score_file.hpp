// SPDX-License-Identifier: GPL-2.0-or-later
// The best score, kept between runs in a file of its own: one line, the
// score in decimal. The game's own high score is not this: it starts at 0
// in every run and lives only while the program runs; the window shows the
// kept one beside the game's screen.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace retrace {

// $XDG_STATE_HOME/retrace/high-score (~/.local/state/retrace/high-score
// when XDG_STATE_HOME is not set); nothing without a home folder.
std::optional<std::string> defaultHighScorePath();

class HighScoreFile {
public:
    using Warn = std::function<void(const std::string& message)>;

    // Reads the best score. A missing file is 0 (a symbolic link is
    // followed: a dangling one is a missing file). The score may have blanks
    // and line ends around it, as an editor leaves them. Anything else is 0
    // too, with one warning naming the file:
    // - a damaged score (an empty file, NUL bytes, a number cut or too
    //   large; one that cannot be read) is kept, renamed FILE.bad (or
    //   FILE.bad.2, … when that is taken), and a new file is written in its
    //   place;
    // - a file that is plainly something else (not a number, larger than a
    //   best score can be, a folder, a device, a FIFO) is left as it is, and
    //   nothing is written to it this run.
    // When a file cannot be moved aside, nothing is written this run.
    HighScoreFile(std::string path, Warn warn);

    const std::string& path() const { return path_; }
    std::int64_t best() const { return best_; }

    // A game ended with this score. Above the best it becomes the best and
    // is written: to a new file in the same folder (made when missing; for a
    // symbolic link, in its target's folder, which must be there), moved
    // into place when complete, so that a crash or a full disk leaves the
    // old file. A failure is reported once, and the best is kept for the
    // rest of the run. A higher score written meanwhile by another run
    // stays: the file is read, compared and written under a lock that every
    // run takes (LOCK_FILE_SUFFIX beside the file, for a moment only). A
    // lock not had within LOCK_WAIT is said once, and the score is written
    // all the same (whole, as ever).
    void gameEnded(std::int64_t score);

    // The largest score the file holds.
    static constexpr std::int64_t MAX_SCORE = 2'147'483'647;
    // The longest a best-score file can be, blanks and line ends included:
    // a longer one is not a score that was damaged but something else.
    static constexpr std::size_t MAX_FILE_BYTES = 32;
    static constexpr const char* LOCK_FILE_SUFFIX = ".lock";
    static constexpr std::chrono::milliseconds LOCK_WAIT{1000};

private:
    std::string path_;
    Warn warn_;
    std::int64_t best_ = 0;
    bool writable_ = true;
    bool failed_ = false;
    bool lockWarned_ = false;
};

}  // namespace retrace
