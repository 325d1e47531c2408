// SPDX-License-Identifier: GPL-2.0-or-later
// The game's state as JSON: the trace (one line per refresh, every scalar
// field by its name) and the state dumps (the whole record, arrays too).
#pragma once

#include <cstdint>
#include <string>

#include "capture/capture.hpp"
#include "capture/capture_file.hpp"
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
        file_.write(traceLine(refresh, state_));
        file_.flushIfDue();
    }
    void finish() override { file_.close(); }
    void discard() override { file_.discard(); }

private:
    CaptureFile file_;
    const GameState& state_;
};

}  // namespace retrace
