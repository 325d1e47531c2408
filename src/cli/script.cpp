// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/script.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "cli/numbers.hpp"
#include "cli/quoting.hpp"
#include "cli/text_lines.hpp"
#include "machine/time.hpp"

namespace retrace {

namespace {

struct HeldKeyName {
    std::string_view name;
    std::uint8_t bit;
};

constexpr HeldKeyName HELD_KEYS[] = {
    {"rshift", SHIFT_BIT_RIGHT},
    {"lshift", SHIFT_BIT_LEFT},
    {"ctrl", SHIFT_BIT_CTRL},
    {"alt", SHIFT_BIT_ALT},
};

constexpr std::uint8_t NAMED_HOLD_BITS = SHIFT_BIT_RIGHT | SHIFT_BIT_LEFT | SHIFT_BIT_CTRL | SHIFT_BIT_ALT;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The words of a line up to its comment. A word that begins with "#" starts
// the comment, except the key of "type", so that the character "#" can be typed.
std::vector<std::string_view> wordsOf(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isBlank(line[i])) ++i;
        if (i == line.size()) break;
        std::size_t start = i;
        while (i < line.size() && !isBlank(line[i])) ++i;
        std::string_view word = line.substr(start, i - start);
        bool keyOfType = words.size() == 2 && words[1] == "type";
        if (word.front() == '#' && !keyOfType) break;
        words.push_back(word);
    }
    return words;
}

bool isDigits(std::string_view word) {
    if (word.empty()) return false;
    for (char c : word)
        if (c < '0' || c > '9') return false;
    return true;
}

class LineParser {
public:
    LineParser(const std::string& name, int line) : name_(name), line_(line) {}

    [[noreturn]] void fail(const std::string& what) const {
        throw Refusal(name_ + ":" + std::to_string(line_) + ": " + what, MessageForm::AsIs);
    }

    std::uint8_t holdByte(const std::vector<std::string_view>& args) const {
        if (args.size() == 1 && isDigits(args[0])) {
            auto value = parseDecimal(args[0], std::numeric_limits<std::uint64_t>::max());
            if (!value || *value > 255) fail("hold byte " + std::string(args[0]) + " is out of range 0..255");
            return std::uint8_t(*value);
        }
        std::uint8_t byte = 0;
        for (std::string_view arg : args) {
            if (isDigits(arg)) fail("hold takes key names or a single number, not both");
            const HeldKeyName* held = nullptr;
            for (const auto& h : HELD_KEYS)
                if (h.name == arg) held = &h;
            if (!held)
                fail("unknown held key " + quoted(arg) + " (expected rshift, lshift, ctrl, alt or a number 0..255)");
            byte |= held->bit;
        }
        return byte;
    }

    KeyCode typedKey(const std::vector<std::string_view>& args) const {
        if (args.empty()) fail("type needs a key");
        if (args.size() > 1) fail("type takes one key, not " + quoted(args[1]) + " as well");
        auto key = keyCodeByName(args[0]);
        if (!key) fail("unknown key " + quoted(args[0]));
        return *key;
    }

private:
    const std::string& name_;
    int line_;
};

// Reads a script one line at a time.
class ScriptParser {
public:
    explicit ScriptParser(const std::string& name) : name_(name) {}

    void line(std::string_view line, int lineNumber) {
        LineParser p(name_, lineNumber);
        if (line.find('\0') != std::string_view::npos) p.fail("the line holds a NUL byte; is this a text file?");
        auto words = wordsOf(line);
        if (words.empty()) return;
        std::vector<std::string_view> args(words.begin() + 1, words.end());

        if (words[0] == "seed") {
            if (args.size() != 1) p.fail("seed needs one number 0..4294967295");
            auto seed = parseSeed(args[0]);
            if (!seed) p.fail("bad seed " + quoted(args[0]) + " (expected a number 0..4294967295)");
            if (script_.seed) p.fail("the seed is given twice");
            script_.seed = seed;
            return;
        }
        if (words[0] == "clock") {
            if (args.size() != 1) p.fail("clock needs one time of day HH:MM:SS[.cc]");
            auto clock = parseClock(args[0]);
            if (!clock) p.fail("bad clock " + quoted(args[0]) + " (expected HH:MM:SS or HH:MM:SS.cc)");
            if (script_.clockHundredths) p.fail("the clock is given twice");
            script_.clockHundredths = clock;
            return;
        }

        if (!isDigits(words[0]))
            p.fail(quoted(words[0]) + " is not a refresh number (expected a refresh 0 or more, seed or clock)");
        auto refresh = parseDecimal(words[0], std::uint64_t(std::numeric_limits<std::int64_t>::max()));
        if (!refresh) p.fail("refresh " + quoted(words[0]) + " is too large");
        ScriptEvent event;
        event.refresh = std::int64_t(*refresh);
        if (!script_.events.empty() && event.refresh < script_.events.back().refresh)
            p.fail("refresh " + std::to_string(event.refresh) + " comes after refresh " +
                   std::to_string(script_.events.back().refresh) + " of line " + std::to_string(lastEventLine_) +
                   "; refreshes must not decrease");
        if (args.empty()) p.fail("refresh " + std::to_string(event.refresh) + " needs an event: hold, type or end");
        std::string_view verb = args[0];
        args.erase(args.begin());
        if (verb == "hold") {
            event.kind = ScriptEvent::Kind::Hold;
            event.shiftState = p.holdByte(args);
        } else if (verb == "type") {
            event.kind = ScriptEvent::Kind::Type;
            event.key = p.typedKey(args);
        } else if (verb == "end") {
            event.kind = ScriptEvent::Kind::End;
            if (!args.empty()) p.fail("end takes nothing, not " + quoted(args[0]));
        } else {
            p.fail("unknown event " + quoted(verb) + " (expected hold, type or end)");
        }
        script_.events.push_back(event);
        lastEventLine_ = lineNumber;
    }

    InputScript finish() { return std::move(script_); }

private:
    const std::string& name_;
    InputScript script_;
    int lastEventLine_ = 0;
};

}  // namespace

bool InputScript::endsProgram() const {
    for (const auto& e : events)
        if (e.kind == ScriptEvent::Kind::End ||
            (e.kind == ScriptEvent::Kind::Type && e.key.character == KEYCODE_ESCAPE.character))
            return true;
    return false;
}

InputScript parseScript(std::string_view text, const std::string& name) {
    ScriptParser parser(name);
    forEachLine(text, [&parser](std::string_view line, int number) { parser.line(line, number); });
    return parser.finish();
}

InputScript loadScript(const std::string& path) {
    ScriptParser parser(path);
    readLines(path, [&parser](std::string_view line, int number) { parser.line(line, number); });
    return parser.finish();
}

std::optional<std::int64_t> parseClock(std::string_view text) {
    // H:MM:SS or HH:MM:SS, then optionally "." and one or two decimals.
    auto colon1 = text.find(':');
    if (colon1 == std::string_view::npos || colon1 < 1 || colon1 > 2) return std::nullopt;
    std::string_view rest = text.substr(colon1 + 1);
    if (rest.size() < 5 || rest[2] != ':') return std::nullopt;
    auto hours = parseDecimal(text.substr(0, colon1), 23);
    auto minutes = parseDecimal(rest.substr(0, 2), 59);
    auto seconds = parseDecimal(rest.substr(3, 2), 59);
    if (!hours || !minutes || !seconds) return std::nullopt;
    std::uint64_t hundredths = 0;
    std::string_view fraction = rest.substr(5);
    if (!fraction.empty()) {
        if (fraction[0] != '.' || fraction.size() < 2 || fraction.size() > 3) return std::nullopt;
        auto digits = parseDecimal(fraction.substr(1), 99);
        if (!digits) return std::nullopt;
        hundredths = fraction.size() == 2 ? *digits * 10 : *digits;
    }
    return std::int64_t(((*hours * 60 + *minutes) * 60 + *seconds) * 100 + hundredths);
}

std::string formatClock(std::int64_t hundredths) {
    hundredths %= HUNDREDTHS_PER_DAY;
    if (hundredths < 0) hundredths += HUNDREDTHS_PER_DAY;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%02d", int(hundredths / 360000), int(hundredths / 6000 % 60),
                  int(hundredths / 100 % 60), int(hundredths % 100));
    return text;
}

std::optional<std::uint32_t> parseSeed(std::string_view text) {
    auto value = parseDecimal(text, std::numeric_limits<std::uint32_t>::max());
    if (!value) return std::nullopt;
    return std::uint32_t(*value);
}

std::string holdArguments(std::uint8_t shiftState) {
    if (shiftState & ~NAMED_HOLD_BITS) return std::to_string(shiftState);
    std::string names;
    for (const auto& held : HELD_KEYS)
        if (shiftState & held.bit) {
            if (!names.empty()) names += ' ';
            names += held.name;
        }
    return names;
}

std::string formatEvent(const ScriptEvent& event) {
    std::string line = std::to_string(event.refresh);
    switch (event.kind) {
    case ScriptEvent::Kind::Hold: {
        line += " hold";
        std::string args = holdArguments(event.shiftState);
        if (!args.empty()) line += " " + args;
        return line;
    }
    case ScriptEvent::Kind::Type: {
        std::string name = keyName(event.key);
        if (name.empty()) return {};
        return line + " type " + name;
    }
    case ScriptEvent::Kind::End:
        return line + " end";
    }
    return {};
}

}  // namespace retrace
