// SPDX-License-Identifier: GPL-2.0-or-later
// Input scripts: the keys of a run as a text file, one event per line.
//
//   seed 12345                 the random seed (unless --seed is given)
//   clock 23:59:58.50          the time of day at refresh 0 (unless --clock is given)
//   0 hold                     from refresh 0 on: no shift-type key held
//   120 type a                 at the start of refresh 120 the key "a" is typed
//   300 hold rshift alt        from refresh 300 on: right Shift and Alt held
//   900 type esc
//   950 end                    from refresh 950 on the run is ending (window
//                              closed, signal): every key read gives Escape
//
// Going back in time (the run's time line):
//
//   400 rewind 70              back 70 refreshes: refresh 330 begins again,
//                              and the events after it name refreshes from 330
//   500 save-state one         the state saved as "one" (the states folder's one.state)
//   800 load-state one         the state "one" loaded: its refresh begins
//                              again, and the events after it count from there
//   330 assisted               (a recording's) the game was helped from here
//
// A recording begins with a header line, and may end with the refresh its
// run was cut off at (as --refreshes N):
//
//   recording 1 program 0.1.0 seed 12345 clock 12:00:00.00 high 1230 assisted no
//   refreshes 42052
//
// "#" at the start of a word begins a comment (except as the key of "type",
// so that "type #" types the character); blank lines are ignored. Refreshes
// must not decrease, but after a rewind or a state load. The recorder writes
// the same format, so a recorded run replays as it happened.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "failure/failure.hpp"
#include "machine/keyboard.hpp"

namespace retrace {

// The page's host still catches a script's refusal by this name.
using ScriptError = Refusal;

// The format of a recording's header that this program writes and reads.
constexpr int RECORDING_FORMAT = 1;

// This program's version, as a recording's header gives it ("0.1.0").
std::string_view programVersion();

struct ScriptEvent {
    enum class Kind { Hold, Type, End, Rewind, SaveState, LoadState, Assisted };
    std::int64_t refresh = 0;
    Kind kind = Kind::Hold;
    std::uint8_t shiftState = 0;  // Hold: the whole shift-state byte
    KeyCode key{};                // Type
    std::int64_t count = 0;       // Rewind: how many refreshes back
    std::string name;             // SaveState, LoadState: the state's name
    bool operator==(const ScriptEvent&) const = default;
};

// A recording's header line: what its run started from.
struct RecordingHeader {
    int format = RECORDING_FORMAT;
    std::string program;  // the version of the program that wrote it
    std::uint32_t seed = 0;
    std::int64_t clockHundredths = 0;
    std::int32_t highScore = 0;  // the high score the game started from
    bool assisted = false;       // a rewind or a state load was used
};

struct InputScript {
    std::optional<std::uint32_t> seed;
    std::optional<std::int64_t> clockHundredths;
    // From a recording's header: the high score the game started from, the
    // program that wrote it, whether its game was assisted.
    std::optional<std::int32_t> highScore;
    std::optional<std::string> program;
    bool assisted = false;
    // `refreshes N`: the run ran refreshes 0..N−1 (unless --refreshes is given).
    std::optional<std::int64_t> refreshes;
    std::vector<ScriptEvent> events;  // refreshes in non-decreasing order but after a rewind or a load

    // The script ends the program by itself: it types Escape, ends the run or stops at its refreshes.
    bool endsProgram() const;
    // It goes back in time: a rewind or a state load.
    bool travels() const;
    // It saves or loads states (files of the states folder).
    bool usesStates() const;
};

// A state's name in a script: 1 to 64 letters, digits, "-", "_" or "."
// (not first), so that it names a file of the states folder and nothing else.
bool isStateName(std::string_view name);

// Parses a script's text; `name` is the file name used in error messages.
// A script that is wrong throws a Refusal said as it is (AsIs): "FILE:LINE:
// what is wrong".
InputScript parseScript(std::string_view text, const std::string& name);
// Reads and parses a script file. Throws a Refusal ("PATH: reason") when it
// cannot be read, and as parseScript does when it is wrong.
InputScript loadScript(const std::string& path);
// A script file's bytes already read, as loadScript reads the file.
InputScript parseScriptFile(std::string_view bytes, const std::string& path);

// "HH:MM:SS" or "HH:MM:SS.cc" as hundredths since midnight; nothing when malformed.
std::optional<std::int64_t> parseClock(std::string_view text);
// Hundredths since midnight as "HH:MM:SS.cc".
std::string formatClock(std::int64_t hundredths);
// A decimal number 0..2^32−1; nothing when malformed or out of range.
std::optional<std::uint32_t> parseSeed(std::string_view text);

// One event as a script line (without the end of line), e.g. "300 hold rshift alt".
// Empty for a typed key that has no name in the script's vocabulary.
std::string formatEvent(const ScriptEvent& event);
// The header line (without the end of line). `assisted no` is followed by a
// space, so that the line keeps its length when it becomes `assisted yes`.
std::string formatHeader(const RecordingHeader& header);
// A recording as text: the header, the seed and clock lines, the events.
std::string formatRecording(const RecordingHeader& header, const std::vector<ScriptEvent>& events);
// The comment that ends a recording of a run cut off after refresh `last`
// (--refreshes), with its line end.
std::string cutOffComment(std::int64_t last);
// The hold arguments of a shift-state byte: "rshift alt", "" for 0, or the number.
std::string holdArguments(std::uint8_t shiftState);

}  // namespace retrace
