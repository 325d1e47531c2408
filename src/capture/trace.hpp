// SPDX-License-Identifier: GPL-2.0-or-later
// The game's state as JSON: the trace (one line per refresh, every scalar
// field by its name) and the state dumps (the whole record, arrays too).
#pragma once

#include <cstdint>
#include <string>

#include "capture/capture_file.hpp"
#include "game/state.hpp"

namespace retrace {

// One trace line, ending in "\n": {"refresh":N, then every scalar field}.
std::string traceLine(std::int64_t refresh, const GameState& s);
// The whole state as one JSON document, ending in "\n": "refresh", every
// scalar field, then every array (element 0 first).
std::string stateDocument(std::int64_t refresh, const GameState& s);

// --trace FILE: a line at the beginning of every refresh.
class TraceWriter {
public:
    // Opens the file; throws OutputOpenError.
    TraceWriter(std::string path, const GameState& state)
        : file_(std::move(path), CaptureFile::Kind::Lines), state_(state) {}
    void onRefresh(std::int64_t refresh) {
        file_.write(traceLine(refresh, state_));
        file_.flushIfDue();
    }
    void finish() { file_.close(); }
    // The run did not start: the file goes if this run made it.
    void discard() { file_.discard(); }

private:
    CaptureFile file_;
    const GameState& state_;
};

// --state N:FILE: the state at the beginning of refresh N.
class StateDump {
public:
    // Checks the path at once (nothing is created yet); throws OutputOpenError.
    StateDump(std::int64_t refresh, std::string path, const GameState& state);
    // At refresh N the file is written whole (writeFileAtomically); a failure is reported.
    void onRefresh(std::int64_t refresh);
    // A dump that the run never reached is named in a message; no file is
    // made and one that was there stays as it was. Safe to call more than once.
    void finish();
    // The run did not start: nothing is said.
    void discard();

private:
    std::int64_t refresh_;
    std::string path_;
    const GameState& state_;
    bool done_ = false;
};

}  // namespace retrace
