// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include "cli/script.hpp"
#include "failure/failure.hpp"
#include "support/app_run.hpp"

namespace retrace {
namespace {

using Kind = ScriptEvent::Kind;

ScriptEvent hold(std::int64_t refresh, std::uint8_t byte) { return {refresh, Kind::Hold, byte, {}, 0, {}}; }
ScriptEvent type(std::int64_t refresh, KeyCode key) { return {refresh, Kind::Type, 0, key, 0, {}}; }
ScriptEvent event(std::int64_t refresh, Kind kind, std::int64_t count = 0, std::string name = {}) {
    return {refresh, kind, 0, {}, count, std::move(name)};
}

TEST(InputScript, ParsesEveryKindOfLine) {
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
    std::vector<ScriptEvent> expected{
        hold(0, 0),
        type(120, KeyCode{'a', 0}),
        hold(300, SHIFT_BIT_RIGHT | SHIFT_BIT_ALT),
        hold(300, 255),
        hold(301, SHIFT_BIT_CTRL | SHIFT_BIT_LEFT),
        type(400, KeyCode{'#', 0}),
        type(900, KEYCODE_ESCAPE),
        type(900, *keyCodeByName("f10")),
        event(950, Kind::End),
    };
    EXPECT_EQ(s.events, expected);
    EXPECT_TRUE(s.endsProgram());
}

// The travels in time and a recording's header and end.
TEST(InputScript, ParsesTheTimeLinesLines) {
    const char* text =
        "recording 1 program 0.1.0 seed 7 clock 23:00:00.00 high 1230 assisted yes future 3\n"
        "100 hold alt\n"
        "400 rewind 70\n"
        "330 save-state slot-1.b\n"
        "500 load-state slot-1.b\n"
        "20 assisted\n"
        "refreshes 9000\n";
    InputScript s = parseScript(text, "s.txt");
    EXPECT_EQ(s.seed, 7u);
    EXPECT_EQ(s.clockHundredths, 23 * 360000);
    EXPECT_EQ(s.highScore, 1230);
    EXPECT_EQ(s.program, "0.1.0");
    EXPECT_TRUE(s.assisted);
    EXPECT_EQ(s.refreshes, 9000);
    const std::vector<ScriptEvent> expected{
        hold(100, SHIFT_BIT_ALT),
        event(400, Kind::Rewind, 70),
        event(330, Kind::SaveState, 0, "slot-1.b"),
        event(500, Kind::LoadState, 0, "slot-1.b"),
        event(20, Kind::Assisted),
    };
    EXPECT_EQ(s.events, expected);
    EXPECT_TRUE(s.travels());
    EXPECT_TRUE(s.usesStates());
    EXPECT_TRUE(s.endsProgram()) << "it stops at its refreshes";
    // What is written reads back, and the header keeps its length from "no" to "yes".
    std::string written;
    for (const auto& e : expected) written += formatEvent(e) + "\n";
    EXPECT_EQ(parseScript(written, "w").events, expected);
    RecordingHeader h{1, "0.1.0", 7, 23 * 360000, 1230, false};
    const std::string no = formatHeader(h);
    h.assisted = true;
    EXPECT_EQ(formatHeader(h), "recording 1 program 0.1.0 seed 7 clock 23:00:00.00 high 1230 assisted yes");
    EXPECT_EQ(no.size(), formatHeader(h).size());
    const InputScript read = parseScript(no + "\n", "h");
    EXPECT_EQ(read.highScore, 1230);
    EXPECT_FALSE(read.assisted);
    EXPECT_FALSE(parseScript("5 hold\n", "s").travels());
    EXPECT_FALSE(parseScript("5 save-state a\n", "s").travels());
}

TEST(InputScript, EndsTheProgramOnlyWithEscapeOrEnd) {
    EXPECT_FALSE(parseScript("0 hold alt\n5 type a\n", "s").endsProgram());
    EXPECT_TRUE(parseScript("5 type esc\n9 hold\n", "s").endsProgram());
    EXPECT_TRUE(parseScript("7 end\n", "s").endsProgram());
    EXPECT_FALSE(parseScript("", "s").endsProgram());
}

struct BadScript {
    const char* text;
    const char* message;
};

void PrintTo(const BadScript& b, std::ostream* os) { *os << testing::PrintToString(std::string(b.text)); }

class InputScriptErrors : public testing::TestWithParam<BadScript> {};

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
        BadScript{"1 jump\n",
                  "keys.txt:1: unknown event 'jump' (expected hold, type, end, rewind, save-state, load-state or "
                  "assisted)"},
        BadScript{"1\n",
                  "keys.txt:1: refresh 1 needs an event: hold, type, end, rewind, save-state, load-state or assisted"},
        BadScript{"5 rewind 6\n", "keys.txt:1: rewind 6 at refresh 5 goes back before refresh 0"},
        BadScript{"5 rewind 0\n", "keys.txt:1: rewind '0' is not a number of refreshes, 1 or more"},
        BadScript{"5 rewind\n", "keys.txt:1: rewind needs one number of refreshes, 1 or more"},
        BadScript{"100 rewind 50\n40 hold\n",
                  "keys.txt:2: refresh 40 comes before refresh 50, which the rewind of line 1 went back to"},
        BadScript{"1 save-state ../x\n",
                  "keys.txt:1: bad state name '../x' (1 to 64 letters, digits, '-', '_' or '.', not '.' first)"},
        BadScript{"1 load-state\n", "keys.txt:1: load-state needs one state name"},
        BadScript{"1 assisted now\n", "keys.txt:1: assisted takes nothing, not 'now'"},
        BadScript{"recording 2 seed 1\n",
                  "keys.txt:1: written by a newer retrace (recording format 2; this one reads 1)"},
        BadScript{"recording 1 seed 1\nseed 2\n", "keys.txt:2: the seed is given twice"},
        BadScript{"recording 1 high -3\n", "keys.txt:1: bad high score '-3' (expected a number 0..2147483647)"},
        BadScript{"recording 1 assisted\n", "keys.txt:1: recording's field 'assisted' has no value"},
        BadScript{"recording\n", "keys.txt:1: recording needs its format number first"},
        BadScript{"refreshes 0\n", "keys.txt:1: refreshes '0' is not a number of refreshes, 1 or more"},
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
    for (int byte = 0; byte < 256; ++byte) events.push_back(hold(byte, std::uint8_t(byte)));
    for (int c = 33; c < 127; ++c) events.push_back(type(300, KeyCode{std::uint8_t(c), 0}));
    for (const char* name : {"esc", "enter", "backspace", "tab", "space", "up", "down", "left", "right", "home", "end",
                             "pgup", "pgdn", "ins", "del", "f1", "f5", "f10"})
        events.push_back(type(400, *keyCodeByName(name)));
    events.push_back(event(500, Kind::End));
    std::string text;
    for (const auto& e : events) text += formatEvent(e) + "   # comment\n";
    EXPECT_EQ(parseScript(text, "r").events, events);
    EXPECT_EQ(formatEvent(hold(3, 9)), "3 hold rshift alt");
    EXPECT_EQ(formatEvent(hold(3, 0)), "3 hold");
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
    EXPECT_THROW(loadScript(dir.path().string()), Refusal);  // a directory
    test::writeFile(dir.file("s.txt"), "1 hold\n2 bogus\n");
    try {
        loadScript(dir.file("s.txt"));
        FAIL();
    } catch (const Refusal& e) {
        EXPECT_EQ(std::string(e.what()), dir.file("s.txt") +
                                             ":2: unknown event 'bogus' (expected hold, type, end, rewind, "
                                             "save-state, load-state or assisted)");
        EXPECT_EQ(e.form(), MessageForm::AsIs) << "a bad line is not a read error";
    }
}

// The page reads a fetched script's bytes: it must refuse what the file
// reader refuses, in the same words and form.
TEST(InputScript, BytesReadAsTheFileIsRead) {
    test::TempDir dir;
    const std::string path = dir.file("s.txt");
    const std::string longLine = "1 hold\n" + std::string((64u << 10) + 1, '#') + "\n";
    const std::string cases[] = {
        std::string("1 hold\n2 type\0a\n", 16),  // a NUL byte
        "\xEF\xBB\xBF"
        "1 type a\n2 bogus\n",  // a bad line after the byte-order mark
        longLine,
        "1 hold\r\n2 type a",  // no line end at the end: a good one
    };
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(bytes.substr(0, 30));
        test::writeFile(path, bytes);
        std::string fromFile, fromBytes;
        MessageForm fileForm = MessageForm::Plain, bytesForm = MessageForm::AsIs;
        InputScript a, b;
        try {
            a = loadScript(path);
        } catch (const Refusal& e) {
            fromFile = e.what();
            fileForm = e.form();
        }
        try {
            b = parseScriptFile(bytes, path);
        } catch (const Refusal& e) {
            fromBytes = e.what();
            bytesForm = e.form();
        }
        EXPECT_EQ(fromBytes, fromFile);
        if (!fromFile.empty()) {
            EXPECT_EQ(bytesForm, fileForm);
        }
        EXPECT_EQ(b.events, a.events);
    }
}

}  // namespace
}  // namespace retrace
