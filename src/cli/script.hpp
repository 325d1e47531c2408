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
// "#" at the start of a word begins a comment (except as the key of "type",
// so that "type #" types the character); blank lines are ignored. Refreshes
// must not decrease. The recorder writes the same format, so a recorded run
// replays as it happened.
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

struct ScriptEvent {
    enum class Kind { Hold, Type, End };
    std::int64_t refresh = 0;
    Kind kind = Kind::Hold;
    std::uint8_t shiftState = 0;  // Hold: the whole shift-state byte
    KeyCode key{};                // Type
    bool operator==(const ScriptEvent&) const = default;
};

struct InputScript {
    std::optional<std::uint32_t> seed;
    std::optional<std::int64_t> clockHundredths;
    std::vector<ScriptEvent> events;  // refreshes in non-decreasing order

    // The script ends the program by itself: it types Escape or ends the run.
    bool endsProgram() const;
};

// Parses a script's text; `name` is the file name used in error messages.
// A script that is wrong throws a Refusal said as it is (AsIs): "FILE:LINE:
// what is wrong".
InputScript parseScript(std::string_view text, const std::string& name);
// Reads and parses a script file. Throws a Refusal ("PATH: reason") when it
// cannot be read, and as parseScript does when it is wrong.
InputScript loadScript(const std::string& path);

// "HH:MM:SS" or "HH:MM:SS.cc" as hundredths since midnight; nothing when malformed.
std::optional<std::int64_t> parseClock(std::string_view text);
// Hundredths since midnight as "HH:MM:SS.cc".
std::string formatClock(std::int64_t hundredths);
// A decimal number 0..2^32−1; nothing when malformed or out of range.
std::optional<std::uint32_t> parseSeed(std::string_view text);

// One event as a script line (without the end of line), e.g. "300 hold rshift alt".
// Empty for a typed key that has no name in the script's vocabulary.
std::string formatEvent(const ScriptEvent& event);
// The hold arguments of a shift-state byte: "rshift alt", "" for 0, or the number.
std::string holdArguments(std::uint8_t shiftState);

}  // namespace retrace
