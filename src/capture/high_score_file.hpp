// SPDX-License-Identifier: GPL-2.0-or-later
// The best score, kept between runs in a file of its own: one line, the
// score in decimal. The game's own high score is not this: it starts at 0
// in every run and lives only while the program runs; the window shows the
// kept one beside the game's screen.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace retrace {

// $XDG_STATE_HOME/retrace/high-score (~/.local/state/retrace/high-score
// when XDG_STATE_HOME is not set); nothing without a home folder.
std::optional<std::string> defaultHighScorePath();

// The file that keeps the recording of the best game: high-score.game
// in the folder of the best score's file.
std::string highScoreGamePath(const std::string& highScorePath);

class HighScoreFile {
public:
    using Warn = std::function<void(const std::string& message)>;

    // Reads the best score. A missing file is 0. A damaged or unreadable one
    // is 0 too, with one warning naming it; it is kept, renamed FILE.bad (or
    // FILE.bad.2, … when that is taken), and never written over: when it
    // cannot be moved aside, nothing is written this run.
    HighScoreFile(std::string path, Warn warn);

    const std::string& path() const { return path_; }
    std::int64_t best() const { return best_; }

    // A game ended with this score. Above the best it becomes the best and
    // is written: to a new file in the same folder (made when missing),
    // moved into place when complete, so that a crash or a full disk leaves
    // the old file. A failure is reported once, and the best is kept for the
    // rest of the run. A higher score written meanwhile by another run stays.
    void gameEnded(std::int64_t score);

    // The largest score the file holds.
    static constexpr std::int64_t MAX_SCORE = 2'147'483'647;

private:
    std::string path_;
    Warn warn_;
    std::int64_t best_ = 0;
    bool writable_ = true;
    bool failed_ = false;
};

}  // namespace retrace
