// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/script.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include "cli/numbers.hpp"
#include "cli/quoting.hpp"
#include "cli/text_lines.hpp"
#include "machine/time.hpp"

#ifndef RETRACE_VERSION
// Turns script text into start values and a list of events, and turns events back into text that
// the same parser reads. The entry points feed lines to one parser object, which splits each into
// words, branches on the first word and keeps the lowest refresh the next event may name. A wrong
// line throws with the file name and line number, so no partial script is returned. The formatting
// half mirrors the parser, so keywords and field names must change in both.
#define RETRACE_VERSION "unknown"
#endif

namespace retrace {

std::string_view programVersion() { return RETRACE_VERSION; }

namespace {

// Pairs a script name with its bit in the shift-state byte. holdByte() goes from name to bit and
// holdArguments() from bit to name, so one entry serves both.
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

// Must cover the same bits as HELD_KEYS. A bit missing here makes holdArguments() fall back to a
// number; a bit missing in the table would vanish from its output.
constexpr std::uint8_t NAMED_HOLD_BITS = SHIFT_BIT_RIGHT | SHIFT_BIT_LEFT | SHIFT_BIT_CTRL | SHIFT_BIT_ALT;

// Carriage return counts as blank, so a line that still ends in one yields the same words.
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
        // True only for the third word: in "120 type # # note" the first # is the key, and the
        // second, met with three words collected, starts the comment.
        bool keyOfType = words.size() == 2 && words[1] == "type";
        if (word.front() == '#' && !keyOfType) break;
        words.push_back(word);
    }
    return words;
}

// Lets callers tell a word that is no number from a number too large, since parseDecimal() returns
// nothing for both.
bool isDigits(std::string_view word) {
    if (word.empty()) return false;
    for (char c : word)
        if (c < '0' || c > '9') return false;
    return true;
}

// Carries the place of one line, so that its checks can throw with it in front. It keeps a
// reference to the name, which must outlive it.
class LineParser {
public:
    LineParser(const std::string& name, int line) : name_(name), line_(line) {}

    [[noreturn]] void fail(const std::string& what) const {
        throw Refusal(name_ + ":" + std::to_string(line_) + ": " + what, MessageForm::AsIs);
    }

    // A lone number is the whole byte; otherwise the bits of the names are joined, so order and
    // repeats do not matter. No arguments give 0, no key held.
    std::uint8_t holdByte(const std::vector<std::string_view>& args) const {
        if (args.size() == 1 && isDigits(args[0])) {
            auto value = parseDecimal(args[0], std::numeric_limits<std::uint64_t>::max());
            if (!value || *value > 255) fail("hold byte " + std::string(args[0]) + " is out of range 0..255");
            return std::uint8_t(*value);
        }
        std::uint8_t byte = 0;
        for (std::string_view arg : args) {
            // Reached by a number among several words, as in "hold alt 8"; a lone number has
            // returned above.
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

    // Lines must come in file order, because the order check, the duplicate checks and the
    // allowance for repeating the header's values all depend on the lines before.
    void line(std::string_view line, int lineNumber) {
        LineParser p(name_, lineNumber);
        // Checked before the split, so that a NUL inside a comment is refused too.
        if (line.find('\0') != std::string_view::npos) p.fail("the line holds a NUL byte; is this a text file?");
        auto words = wordsOf(line);
        if (words.empty()) return;
        std::vector<std::string_view> args(words.begin() + 1, words.end());

        if (words[0] == "seed") {
            if (args.size() != 1) p.fail("seed needs one number 0..4294967295");
            auto seed = parseSeed(args[0]);
            if (!seed) p.fail("bad seed " + quoted(args[0]) + " (expected a number 0..4294967295)");
            // A recording's seed line repeats its header's.
            if (std::exchange(seedInHeader_, false) && script_.seed == seed) return;
            // Also reached when the seed line after a header names another seed, as script_.seed
            // still holds the header's value.
            if (script_.seed) p.fail("the seed is given twice");
            script_.seed = seed;
            return;
        }
        if (words[0] == "clock") {
            if (args.size() != 1) p.fail("clock needs one time of day HH:MM:SS[.cc]");
            // The flag is cleared whether or not the times match, so one repeat is allowed. Times
            // are compared as hundredths, so 12:00:00 repeats a header's 12:00:00.00. A malformed
            // time equals no header time and is reported by setClock().
            if (std::exchange(clockInHeader_, false) && script_.clockHundredths == parseClock(args[0])) return;
            setClock(p, args[0]);
            return;
        }
        if (words[0] == "recording") {
            header(p, args);
            return;
        }
        if (words[0] == "refreshes") {
            if (args.size() != 1 || !isDigits(args[0])) p.fail("refreshes needs one number of refreshes, 1 or more");
            auto n = parseDecimal(args[0], std::uint64_t(std::numeric_limits<std::int64_t>::max()));
            if (!n || *n == 0) p.fail("refreshes " + quoted(args[0]) + " is not a number of refreshes, 1 or more");
            if (script_.refreshes) p.fail("the refreshes are given twice");
            script_.refreshes = std::int64_t(*n);
            return;
        }

        if (!isDigits(words[0]))
            p.fail(quoted(words[0]) + " is not a refresh number (expected a refresh 0 or more, seed or clock)");
        auto refresh = parseDecimal(words[0], std::uint64_t(std::numeric_limits<std::int64_t>::max()));
        if (!refresh) p.fail("refresh " + quoted(words[0]) + " is too large");
        ScriptEvent event;
        event.refresh = std::int64_t(*refresh);
        // floor_ starts at 0, follows each event's refresh and drops after a rewind or a load.
        // Equal refreshes pass, so several events may share one.
        if (event.refresh < floor_) {
            if (floorIsRewind_)
                p.fail("refresh " + std::to_string(event.refresh) + " comes before refresh " + std::to_string(floor_) +
                       ", which the rewind of line " + std::to_string(lastEventLine_) + " went back to");
            p.fail("refresh " + std::to_string(event.refresh) + " comes after refresh " + std::to_string(floor_) +
                   " of line " + std::to_string(lastEventLine_) + "; refreshes must not decrease");
        }
        if (args.empty()) p.fail("refresh " + std::to_string(event.refresh) + " needs an event: " + EVENTS);
        std::string_view verb = args[0];
        args.erase(args.begin());
        // Set before the verb is looked at, because rewind and load-state replace it below.
        floor_ = event.refresh;
        floorIsRewind_ = false;
        if (verb == "hold") {
            event.kind = ScriptEvent::Kind::Hold;
            event.shiftState = p.holdByte(args);
        } else if (verb == "type") {
            event.kind = ScriptEvent::Kind::Type;
            event.key = p.typedKey(args);
        } else if (verb == "end" || verb == "assisted") {
            event.kind = verb == "end" ? ScriptEvent::Kind::End : ScriptEvent::Kind::Assisted;
            if (!args.empty()) p.fail(std::string(verb) + " takes nothing, not " + quoted(args[0]));
        } else if (verb == "rewind") {
            event.kind = ScriptEvent::Kind::Rewind;
            if (args.size() != 1 || !isDigits(args[0])) p.fail("rewind needs one number of refreshes, 1 or more");
            auto n = parseDecimal(args[0], std::uint64_t(std::numeric_limits<std::int64_t>::max()));
            if (!n || *n == 0) p.fail("rewind " + quoted(args[0]) + " is not a number of refreshes, 1 or more");
            // At refresh 70, "rewind 70" is accepted and leads to 0, while "rewind 71" is refused.
            // This keeps floor_ from going negative.
            if (std::int64_t(*n) > event.refresh)
                p.fail("rewind " + std::to_string(*n) + " at refresh " + std::to_string(event.refresh) +
                       " goes back before refresh 0");
            event.count = std::int64_t(*n);
            // For "400 rewind 70" this is 330: an event at 330 is accepted next, and one at 329
            // gets the rewind's message.
            floor_ = event.refresh - event.count;
            floorIsRewind_ = true;
        } else if (verb == "save-state" || verb == "load-state") {
            event.kind = verb == "save-state" ? ScriptEvent::Kind::SaveState : ScriptEvent::Kind::LoadState;
            if (args.size() != 1) p.fail(std::string(verb) + " needs one state name");
            if (!isStateName(args[0]))
                p.fail("bad state name " + quoted(args[0]) +
                       " (1 to 64 letters, digits, '-', '_' or '.', not '.' first)");
            event.name = std::string(args[0]);
            // A loaded state stands at a refresh of its own.
            if (verb == "load-state") floor_ = 0;
        } else {
            p.fail("unknown event " + quoted(verb) + " (expected " + EVENTS + ")");
        }
        // Failures above throw, so only a complete event is stored. The line number kept with it
        // lets a later order error name the line that set floor_.
        script_.events.push_back(event);
        lastEventLine_ = lineNumber;
    }

    // Moves the script out, so it is called once, after the last line.
    InputScript finish() { return std::move(script_); }

private:
    static constexpr const char* EVENTS = "hold, type, end, rewind, save-state, load-state or assisted";

    // Serves both the clock line and the header's clock field. The form is tested first, so a
    // malformed second clock is reported as bad, not as given twice.
    void setClock(const LineParser& p, std::string_view text) {
        auto clock = parseClock(text);
        if (!clock) p.fail("bad clock " + quoted(text) + " (expected HH:MM:SS or HH:MM:SS.cc)");
        if (script_.clockHundredths) p.fail("the clock is given twice");
        script_.clockHundredths = clock;
    }

    // "recording FORMAT" and its fields in pairs, each name then its value;
    // a field this program does not know is left for a newer one.
    void header(const LineParser& p, const std::vector<std::string_view>& args) {
        if (script_.program) p.fail("the recording's header is given twice");
        if (args.empty() || !isDigits(args[0])) p.fail("recording needs its format number first");
        // Formats 2 to 1000000 are reported as newer, while 0 and 1000001 are called bad.
        auto format = parseDecimal(args[0], 1'000'000);
        if (!format || *format == 0) p.fail("bad recording format " + quoted(args[0]));
        if (*format > RECORDING_FORMAT)
            p.fail("written by a newer retrace (recording format " + std::string(args[0]) + "; this one reads " +
                   std::to_string(RECORDING_FORMAT) + ")");
        // The format and whole pairs make an odd count: "1 seed 5" is three words, but "1 seed" is
        // two and leaves a name without its value.
        if (args.size() % 2 == 0) p.fail("recording's field " + quoted(args.back()) + " has no value");
        // Marks the header as read even when no program field follows, since the duplicate check
        // above tests whether this optional is set.
        script_.program = "";
        for (std::size_t i = 1; i + 1 < args.size(); i += 2) {
            std::string_view field = args[i], value = args[i + 1];
            if (field == "program") {
                script_.program = std::string(value);
            } else if (field == "seed") {
                auto seed = parseSeed(value);
                if (!seed) p.fail("bad seed " + quoted(value) + " (expected a number 0..4294967295)");
                // A seed line ahead of the header counts as the first, so an equal seed here is
                // still refused; repeats are accepted only after the header.
                if (script_.seed) p.fail("the seed is given twice");
                script_.seed = seed;
                seedInHeader_ = true;
            } else if (field == "clock") {
                setClock(p, value);
                clockInHeader_ = true;
            } else if (field == "high") {
                auto high =
                    isDigits(value) ? parseDecimal(value, std::numeric_limits<std::int32_t>::max()) : std::nullopt;
                if (!high) p.fail("bad high score " + quoted(value) + " (expected a number 0..2147483647)");
                script_.highScore = std::int32_t(*high);
            } else if (field == "assisted") {
                if (value != "yes" && value != "no") p.fail("assisted is yes or no, not " + quoted(value));
                script_.assisted = value == "yes";
            }
        }
    }

    const std::string& name_;
    InputScript script_;
    int lastEventLine_ = 0;
    std::int64_t floor_ = 0;                             // the least refresh the next event may name
    bool floorIsRewind_ = false;                         // set by a rewind
    bool seedInHeader_ = false, clockInHeader_ = false;  // the next seed or clock line may repeat the header's
};

}  // namespace

// Looks at what the events are, not at how the time line runs: an Escape that a later rewind goes
// back past still counts. Only the key's character is compared.
bool InputScript::endsProgram() const {
    if (refreshes) return true;
    for (const auto& e : events)
        if (e.kind == ScriptEvent::Kind::End ||
            (e.kind == ScriptEvent::Kind::Type && e.key.character == KEYCODE_ESCAPE.character))
            return true;
    return false;
}

bool InputScript::travels() const {
    for (const auto& e : events)
        if (e.kind == ScriptEvent::Kind::Rewind || e.kind == ScriptEvent::Kind::LoadState) return true;
    return false;
}

bool InputScript::usesStates() const {
    for (const auto& e : events)
        if (e.kind == ScriptEvent::Kind::SaveState || e.kind == ScriptEvent::Kind::LoadState) return true;
    return false;
}

// Plain ASCII ranges keep the result independent of the locale. Slashes and a leading dot are
// refused, so neither a path nor ".." passes, though "a..b" does.
bool isStateName(std::string_view name) {
    if (name.empty() || name.size() > 64 || name.front() == '.') return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
              c == '.'))
            return false;
    return true;
}

InputScript parseScript(std::string_view text, const std::string& name) {
    ScriptParser parser(name);
    forEachLine(text, [&parser](std::string_view line, int number) { parser.line(line, number); });
    return parser.finish();
}

// The path doubles as the name in messages, so a wrong line is reported under the path the caller
// gave.
InputScript loadScript(const std::string& path) {
    ScriptParser parser(path);
    readLines(path, [&parser](std::string_view line, int number) { parser.line(line, number); });
    return parser.finish();
}

InputScript parseScriptFile(std::string_view bytes, const std::string& path) {
    ScriptParser parser(path);
    readLinesOf(bytes, path, [&parser](std::string_view line, int number) { parser.line(line, number); });
    return parser.finish();
}

// Works by position after the first colon: minutes at 0 and 1, a colon at 2, seconds at 3 and 4.
// "9:05:07.5" gives 32707 seconds and 50 hundredths, so 3270750.
std::optional<std::int64_t> parseClock(std::string_view text) {
    // H:MM:SS or HH:MM:SS, then optionally "." and one or two decimals.
    auto colon1 = text.find(':');
    if (colon1 == std::string_view::npos || colon1 < 1 || colon1 > 2) return std::nullopt;
    std::string_view rest = text.substr(colon1 + 1);
    // The length test comes first, because rest[2] and the cuts below rely on five characters.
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
        // A single decimal means tenths: ".5" becomes 50, while ".05" stays 5.
        hundredths = fraction.size() == 2 ? *digits * 10 : *digits;
    }
    return std::int64_t(((*hours * 60 + *minutes) * 60 + *seconds) * 100 + hundredths);
}

// Reducing to one day first keeps the hours within two digits. 3270750 gives "09:05:07.50", which
// parseClock() reads back to the same value.
std::string formatClock(std::int64_t hundredths) {
    hundredths %= HUNDREDTHS_PER_DAY;
    // The remainder of a negative number is negative or zero in C++, so a day is added: -1 shows
    // as the last hundredth of the day.
    if (hundredths < 0) hundredths += HUNDREDTHS_PER_DAY;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%02d", int(hundredths / 360000), int(hundredths / 6000 % 60),
                  int(hundredths / 100 % 60), int(hundredths % 100));
    return text;
}

// The limit makes the narrowing exact: 4294967296 gives nothing instead of wrapping to 0.
std::optional<std::uint32_t> parseSeed(std::string_view text) {
    auto value = parseDecimal(text, std::numeric_limits<std::uint32_t>::max());
    if (!value) return std::nullopt;
    return std::uint32_t(*value);
}

std::string holdArguments(std::uint8_t shiftState) {
    // One bit without a name turns the whole byte into a number, because holdByte() refuses names
    // mixed with a number.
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
        // The refresh number is dropped too, so that formatRecording() sees an empty line and
        // leaves the event out.
        if (name.empty()) return {};
        return line + " type " + name;
    }
    case ScriptEvent::Kind::End:
        return line + " end";
    case ScriptEvent::Kind::Rewind:
        return line + " rewind " + std::to_string(event.count);
    case ScriptEvent::Kind::SaveState:
        return line + " save-state " + event.name;
    case ScriptEvent::Kind::LoadState:
        return line + " load-state " + event.name;
    case ScriptEvent::Kind::Assisted:
        return line + " assisted";
    }
    return {};
}

// The program text must be a single word, as a blank in it would shift the pairs that header()
// reads. An empty one becomes "unknown", or else "seed" would be taken as its value.
std::string formatHeader(const RecordingHeader& h) {
    return "recording " + std::to_string(h.format) + " program " + (h.program.empty() ? "unknown" : h.program) +
           " seed " + std::to_string(h.seed) + " clock " + formatClock(h.clockHundredths) + " high " +
           std::to_string(h.highScore) + " assisted " + (h.assisted ? "yes" : "no ");
}

// Refreshes count from 0, so a run cut off after refresh 99 had 100 of them, hence the added 1.
std::string cutOffComment(std::int64_t last) {
    return "# the run was cut off after refresh " + std::to_string(last) + "; replay it with --refreshes " +
           std::to_string(last + 1) + "\n";
}

// The seed and clock lines must follow the header, since the parser accepts them as repeats only
// then. Events keep the order given; they are not sorted, as a rewind may lower the refresh.
std::string formatRecording(const RecordingHeader& header, const std::vector<ScriptEvent>& events) {
    std::string text = formatHeader(header) + "\n# retrace input recording\n";
    text += "seed " + std::to_string(header.seed) + "\n";
    text += "clock " + formatClock(header.clockHundredths) + "\n";
    for (const auto& e : events) {
        const std::string line = formatEvent(e);
        if (!line.empty()) text += line + "\n";
    }
    return text;
}

}  // namespace retrace
