// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include "cli/script.hpp"
#include "failure/failure.hpp"
#include "support/app_run.hpp"

namespace retrace {
namespace {

using Kind = ScriptEvent::Kind;

// Reads input scripts from text and from files, writes events back as lines, and checks both
// directions against each other. The expected events are built with hold and type, which leave the
// field the other kind uses at its empty value, because events are compared whole. Bad lines come
// from a table of texts and exact messages. The form of a Refusal tells a bad line, whose message
// already begins with file and line, from a file that could not be read.
ScriptEvent hold(std::int64_t refresh, std::uint8_t byte) { return {refresh, Kind::Hold, byte, {}}; }
ScriptEvent type(std::int64_t refresh, KeyCode key) { return {refresh, Kind::Type, 0, key}; }

TEST(InputScript, ParsesEveryKindOfLine) {
    // Besides the events, the text tries the layout: a blank line, a trailing comment, a carriage
    // return, a tab and doubled spaces. The # after "type" is the key itself, not the start of a
    // comment.
    const char* text =
        "# a run\n"
        "seed 12345\n"
        "clock 23:59:58.50\n"
        "\n"
        "0 hold                 # nothing held\n"
        "120 type a\n"
        "300 hold rshift alt\r\n"
        "300 hold 255\n"
        "301\thold  ctrl lshift\n"
        "400 type #\n"
        "900 type esc\n"
        "900 type f10\n"
        "950 end\n";
    InputScript s = parseScript(text, "s.txt");
    EXPECT_EQ(s.seed, 12345u);
    EXPECT_EQ(s.clockHundredths, ((23 * 60 + 59) * 60 + 58) * 100 + 50);
    // Events on the same refresh keep the order of their lines, as the pairs at 300 and 900 show.
    // Key names after hold are combined into one byte, so their order does not matter.
    std::vector<ScriptEvent> expected{
        hold(0, 0),
        type(120, KeyCode{'a', 0}),
        hold(300, SHIFT_BIT_RIGHT | SHIFT_BIT_ALT),
        hold(300, 255),
        hold(301, SHIFT_BIT_CTRL | SHIFT_BIT_LEFT),
        type(400, KeyCode{'#', 0}),
        type(900, KEYCODE_ESCAPE),
        type(900, *keyCodeByName("f10")),
        {950, Kind::End, 0, {}},
    };
    EXPECT_EQ(s.events, expected);
    EXPECT_TRUE(s.endsProgram());
}

TEST(InputScript, EndsTheProgramOnlyWithEscapeOrEnd) {
    EXPECT_FALSE(parseScript("0 hold alt\n5 type a\n", "s").endsProgram());
    // Escape counts wherever it stands; the hold after it does not take the answer back.
    EXPECT_TRUE(parseScript("5 type esc\n9 hold\n", "s").endsProgram());
    EXPECT_TRUE(parseScript("7 end\n", "s").endsProgram());
    EXPECT_FALSE(parseScript("", "s").endsProgram());
}

struct BadScript {
    const char* text;
    const char* message;
};

// Wrapped in a std::string so that a failing case shows its text with the line ends escaped, and
// not a pointer value as well.
void PrintTo(const BadScript& b, std::ostream* os) { *os << testing::PrintToString(std::string(b.text)); }

class InputScriptErrors : public testing::TestWithParam<BadScript> {};

// The name passed to parseScript is only used for messages here; no file keys.txt is opened.
TEST_P(InputScriptErrors, NameTheFileAndLine) {
    try {
        parseScript(GetParam().text, "keys.txt");
        FAIL() << "accepted: " << GetParam().text;
    } catch (const Refusal& e) {
        EXPECT_EQ(std::string(e.what()), GetParam().message);
        EXPECT_EQ(e.form(), MessageForm::AsIs) << "said as it is: it begins with the file and line";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, InputScriptErrors,
    testing::Values(
        BadScript{"x hold\n", "keys.txt:1: 'x' is not a refresh number (expected a refresh 0 or more, seed or clock)"},
        BadScript{"-1 hold\n",
                  "keys.txt:1: '-1' is not a refresh number (expected a refresh 0 or more, seed or clock)"},
        BadScript{"99999999999999999999 hold\n", "keys.txt:1: refresh '99999999999999999999' is too large"},
        BadScript{"10 hold\n# c\n\n5 hold\n",
                  "keys.txt:4: refresh 5 comes after refresh 10 of line 1; refreshes must not decrease"},
        BadScript{"1 jump\n", "keys.txt:1: unknown event 'jump' (expected hold, type or end)"},
        BadScript{"1\n", "keys.txt:1: refresh 1 needs an event: hold, type or end"},
        BadScript{"1 type foo\n", "keys.txt:1: unknown key 'foo'"},
        BadScript{"1 type\n", "keys.txt:1: type needs a key"},
        BadScript{"1 type a b\n", "keys.txt:1: type takes one key, not 'b' as well"},
        BadScript{"1 hold 256\n", "keys.txt:1: hold byte 256 is out of range 0..255"},
        BadScript{"1 hold 99999999999999999999999\n",
                  "keys.txt:1: hold byte 99999999999999999999999 is out of range 0..255"},
        BadScript{"1 hold shift\n",
                  "keys.txt:1: unknown held key 'shift' (expected rshift, lshift, ctrl, alt or a number 0..255)"},
        BadScript{"1 hold alt 8\n", "keys.txt:1: hold takes key names or a single number, not both"},
        BadScript{"1 end now\n", "keys.txt:1: end takes nothing, not 'now'"},
        BadScript{"clock 24:00:00\n", "keys.txt:1: bad clock '24:00:00' (expected HH:MM:SS or HH:MM:SS.cc)"},
        BadScript{"clock 12:00\n", "keys.txt:1: bad clock '12:00' (expected HH:MM:SS or HH:MM:SS.cc)"},
        BadScript{"clock\n", "keys.txt:1: clock needs one time of day HH:MM:SS[.cc]"},
        BadScript{"clock 1:00:00\nclock 2:00:00\n", "keys.txt:2: the clock is given twice"},
        BadScript{"seed\n", "keys.txt:1: seed needs one number 0..4294967295"},
        BadScript{"seed 4294967296\n", "keys.txt:1: bad seed '4294967296' (expected a number 0..4294967295)"},
        BadScript{"seed 1\nseed 2\n", "keys.txt:2: the seed is given twice"}));

TEST(InputScript, ClockReadings) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> hundredths;
    };
    // The hour may have one digit, but minutes and seconds need two. The fraction is a decimal
    // one: noon is 4320000, so ".5" adds 50 and ".05" adds 5. The last reading of the day is 24 *
    // 360000 - 1 = 8639999.
    const Case cases[] = {
        {"00:00:00", 0},
        {"0:00:00", 0},
        {"23:59:59.99", 8639999},
        {"12:00:00.5", 4320050},
        {"12:00:00.05", 4320005},
        {"12:60:00", std::nullopt},
        {"12:00:60", std::nullopt},
        {"12:0:00", std::nullopt},
        {"123:00:00", std::nullopt},
        {"12:00:00.", std::nullopt},
        {"12:00:00.123", std::nullopt},
        {"12:00:00x", std::nullopt},
        {"-1:00:00", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseClock(c.text), c.hundredths) << c.text;
    EXPECT_EQ(formatClock(0), "00:00:00.00");
    EXPECT_EQ(formatClock(8639999), "23:59:59.99");
    EXPECT_EQ(parseClock(formatClock(4320050)), 4320050);
}

// What the recorder writes must read back as the same event.
TEST(InputScript, EveryRecordedEventReadsBack) {
    std::vector<ScriptEvent> events;
    // Each byte gets a refresh of its own, 0 to 255, which keeps the refreshes from decreasing
    // before the 300 used next.
    for (int byte = 0; byte < 256; ++byte) events.push_back(hold(byte, std::uint8_t(byte)));
    // The printable characters without the space, which has to be written by name and is in the
    // list below. The # is among them and must survive the comment added to its line.
    for (int c = 33; c < 127; ++c) events.push_back(type(300, KeyCode{std::uint8_t(c), 0}));
    for (const char* name : {"esc", "enter", "backspace", "tab", "space", "up", "down", "left", "right", "home", "end",
                             "pgup", "pgdn", "ins", "del", "f1", "f5", "f10"})
        events.push_back(type(400, *keyCodeByName(name)));
    events.push_back({500, Kind::End, 0, {}});
    std::string text;
    // An event that formatEvent could not write would leave a line holding only the comment, and
    // the comparison would then find one event too few.
    for (const auto& e : events) text += formatEvent(e) + "   # comment\n";
    EXPECT_EQ(parseScript(text, "r").events, events);
    // The byte 9 is 1 | 8, and both bits have names.
    EXPECT_EQ(formatEvent(hold(3, 9)), "3 hold rshift alt");
    EXPECT_EQ(formatEvent(hold(3, 0)), "3 hold");
    // The bit 16 has no name, and a line may not mix names with a number, so the whole byte is
    // written as 17 even though the bit 1 alone would be rshift.
    EXPECT_EQ(formatEvent(hold(3, 16 | 1)), "3 hold 17");
    // A key without a name cannot be written.
    EXPECT_EQ(formatEvent(type(3, KeyCode{200, 0})), "");
}

TEST(InputScript, UnreadableFileNamesThePath) {
    test::TempDir dir;
    try {
        loadScript(dir.file("missing.txt"));
        FAIL();
    } catch (const Refusal& e) {
        EXPECT_EQ(std::string(e.what()), dir.file("missing.txt") + ": No such file or directory");
        EXPECT_EQ(e.form(), MessageForm::Plain) << "a read error is said by the program";
    }
    // A directory exists, so the missing-file error does not cover it; it must be refused too, not
    // read as an empty script.
    EXPECT_THROW(loadScript(dir.path().string()), Refusal);  // a directory
    test::writeFile(dir.file("s.txt"), "1 hold\n2 bogus\n");
    try {
        loadScript(dir.file("s.txt"));
        FAIL();
    } catch (const Refusal& e) {
        // The file itself is readable here, so the error is that of the parser, which puts the
        // full path and the line number in front.
        EXPECT_EQ(std::string(e.what()), dir.file("s.txt") + ":2: unknown event 'bogus' (expected hold, type or end)");
        EXPECT_EQ(e.form(), MessageForm::AsIs) << "a bad line is not a read error";
    }
}

}  // namespace
}  // namespace retrace
