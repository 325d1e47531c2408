// The game's state as JSON: the trace (one line per refresh, every scalar
// field by its name) and the state dumps (the whole record, arrays too).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "capture/output_file.hpp"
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
    TraceWriter(std::unique_ptr<OutputFile> file, const GameState& state) : file_(std::move(file)), state_(state) {}
    void onRefresh(std::int64_t refresh) { file_->write(traceLine(refresh, state_)); }
    void finish() { file_->close(); }

private:
    std::unique_ptr<OutputFile> file_;
    const GameState& state_;
};

// --state N:FILE: the state at the beginning of refresh N.
class StateDump {
public:
    StateDump(std::int64_t refresh, std::unique_ptr<OutputFile> file, const GameState& state)
        : refresh_(refresh), file_(std::move(file)), state_(state) {}
    void onRefresh(std::int64_t refresh);
    // Closes the file; one that the run never reached is removed, with a
    // message. Safe to call more than once.
    void finish();
    // Closes and removes the file, silently: the run did not start.
    void discard();

private:
    std::int64_t refresh_;
    std::unique_ptr<OutputFile> file_;
    const GameState& state_;
    bool written_ = false;
    bool finished_ = false;
};

}  // namespace retrace
