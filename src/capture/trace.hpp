// SPDX-License-Identifier: GPL-2.0-or-later
// The game's state as JSON: the trace (one line per refresh, every scalar
// field by its name) and the state dumps (the whole record, arrays too).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "capture/capture.hpp"
#include "capture/capture_file.hpp"
#include "failure/failure.hpp"
#include "game/state.hpp"

namespace retrace {

// One trace line, ending in "\n": {"refresh":N, then every scalar field}.
std::string traceLine(std::int64_t refresh, const GameState& s);
// The whole state as one JSON document, ending in "\n": "refresh", every
// scalar field, then every array (element 0 first).
std::string stateDocument(std::int64_t refresh, const GameState& s);

// --trace FILE: a line at the beginning of every refresh.
class TraceWriter final : public Capture {
public:
    // Opens the file; throws a Refusal.
    TraceWriter(std::string path, const GameState& state)
        : file_(std::move(path), CaptureFile::Kind::Lines), state_(state) {}
    void onRefresh(std::int64_t refresh) override {
        if (lineAt_.empty()) first_ = refresh;
        lineAt_.push_back(file_.length());
        file_.write(traceLine(refresh, state_));
        file_.flushIfDue();
    }
    // The lines of refreshes from `refresh` on are taken back.
    void rewound(std::int64_t refresh) override {
        if (lineAt_.empty() || refresh >= first_ + std::int64_t(lineAt_.size())) return;
        const std::size_t keep = refresh > first_ ? std::size_t(refresh - first_) : 0;
        if (!file_.cutTo(lineAt_[keep])) {
            if (!cutFailed_)
                report(file_.path() +
                       ": cannot take back the lines of refreshes gone back over; "
                       "it keeps every refresh as it was shown");
            cutFailed_ = true;
            return;
        }
        lineAt_.resize(keep);
    }
    void finish() override { file_.close(); }
    void discard() override { file_.discard(); }

private:
    CaptureFile file_;
    const GameState& state_;
    std::int64_t first_ = 0;
    std::vector<std::int64_t> lineAt_;  // where the line of refresh first_ + i begins
    bool cutFailed_ = false;
};

}  // namespace retrace
