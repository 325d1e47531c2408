// SPDX-License-Identifier: GPL-2.0-or-later
// The command line: every option reaches its setting, the defaults, and the
// errors that say which option is wrong and why.
#include <gtest/gtest.h>

#include "app/key_names.hpp"
#include "cli/command_line.hpp"
#include "cli/setting_table.hpp"
#include "failure/failure.hpp"

namespace retrace {
namespace {

// Turns argument lists into Settings and checks either the fields that come out or the Refusal
// that is thrown. Command lines go through this one helper, which always supplies the SDL binding
// names, so a test states only its words. Some tests walk settingTable() itself, so a row added
// there is checked against the help text, and against its key where it has one, with no new test.
// The refusals are a table of argument lists and exact messages, run one by one through
// OptionErrors.
Settings parse(std::vector<std::string> args) { return parseCommandLine(args, SdlBindingNames()); }

TEST(Options, EveryOptionReachesItsSetting) {
    // Mixes the two spellings, "--name value" and "--name=value", since both must work. The seed
    // is 2^32 - 1, the largest one accepted.
    Settings o = parse({"--headless",
                        "--refreshes",
                        "300",
                        "--seed=4294967295",
                        "--clock",
                        "23:59:58.50",
                        "--input",
                        "in.txt",
                        "--record",
                        "rec.txt",
                        "--screenshot",
                        "250:/tmp/a:b.png",
                        "--screenshot=0:b.png",
                        "--trace",
                        "t.jsonl",
                        "--state",
                        "7:s.json",
                        "--scale",
                        "3",
                        "--fullscreen",
                        "--no-aspect",
                        "--vsync",
                        "--renderer",
                        "own",
                        "--keys",
                        "arrows",
                        "--grab",
                        "--no-focus-pause",
                        "--opl",
                        "mame",
                        "--wav",
                        "a.wav",
                        "--dro",
                        "a.dro",
                        "--opl-log",
                        "a.log",
                        "--no-sound",
                        "--verbose"});
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.refreshes, 300);
    EXPECT_EQ(o.seed, 4294967295u);
    // Hundredths of a second since midnight: ((23 * 60 + 59) * 60 + 58) * 100 + 50 = 8639850.
    EXPECT_EQ(o.clockHundredths, 8639850);
    EXPECT_EQ(o.inputPath, "in.txt");
    EXPECT_EQ(o.recordPath, "rec.txt");
    // Only the first colon separates the refresh from the file, so "/tmp/a:b.png" keeps its own. A
    // repeated --screenshot adds an entry, and the entries stay in the order given: 250 before 0.
    EXPECT_EQ(o.screenshots, (std::vector<RefreshFile>{{250, "/tmp/a:b.png"}, {0, "b.png"}}));
    EXPECT_EQ(o.tracePath, "t.jsonl");
    EXPECT_EQ(o.states, (std::vector<RefreshFile>{{7, "s.json"}}));
    EXPECT_EQ(o.window.scale, 3);
    EXPECT_TRUE(o.window.fullscreen);
    // The --no-... options are checked for false because aspect, focusPause and the sound device
    // start out true, as the defaults test pins.
    EXPECT_FALSE(o.window.aspect);
    EXPECT_TRUE(o.window.vsync);
    EXPECT_EQ(o.window.renderer, Renderer::Own);
    EXPECT_EQ(parse({"--renderer=sdl"}).window.renderer, Renderer::Sdl);
    // Where --screenshot collects, --renderer replaces: the last value given wins, here auto over
    // own.
    EXPECT_EQ(parse({"--renderer=own", "--renderer", "auto"}).window.renderer, Renderer::Auto);
    EXPECT_EQ(o.bindings.keys, KeySet::Arrows);
    EXPECT_TRUE(o.window.grab);
    EXPECT_FALSE(o.window.focusPause);
    EXPECT_EQ(o.sound.opl, OplEmulator::Mame);
    EXPECT_EQ(o.sound.wavPath, "a.wav");
    EXPECT_EQ(o.sound.droPath, "a.dro");
    EXPECT_EQ(o.sound.oplLogPath, "a.log");
    EXPECT_FALSE(o.sound.device);
    EXPECT_TRUE(o.verbose);
    EXPECT_EQ(o.task, Task::Run);
}

TEST(Options, DefaultsAreTheWindowWithSound) {
    // This equality would still hold if a default were changed in Settings, so the lines below pin
    // the values that matter one by one.
    EXPECT_EQ(parse({}), Settings{});
    const Settings o;
    EXPECT_FALSE(o.headless);
    EXPECT_FALSE(o.refreshes);
    EXPECT_TRUE(o.window.aspect);
    EXPECT_TRUE(o.window.focusPause);
    EXPECT_EQ(o.sound.opl, OplEmulator::Own);
    EXPECT_TRUE(o.sound.device);
}

TEST(Options, PrintingOptionsStopTheParse) {
    // Words are taken from left to right, and a printing option ends the parse there, so the
    // unknown option behind it is not reported.
    EXPECT_EQ(parse({"--help", "--bogus"}).task, Task::Help);
    EXPECT_EQ(parse({"-h"}).task, Task::Help);
    // "--seed x" would be refused on its own; it passes because --version comes first. The earlier
    // --headless does not get in the way.
    EXPECT_EQ(parse({"--headless", "--version", "--seed", "x"}).task, Task::Version);
    EXPECT_EQ(parse({"-V"}).task, Task::Version);
    EXPECT_EQ(parse({"--list-keys"}).task, Task::ListKeys);
    // The other way round, the bad option is met first and refused before --help is seen.
    EXPECT_THROW(parse({"--bogus", "--help"}), Refusal);
}

TEST(Options, HelpListsEveryOptionOfTheTable) {
    const std::string usage = usageText();
    for (const auto& option : settingTable()) {
        EXPECT_NE(option.apply, nullptr);
        // Every key of the file says how it is written back.
        EXPECT_EQ(option.key.empty(), option.current == nullptr) << option.key;
        // A row without a flag can be set only by its key, so the option list has no entry to look
        // for.
        if (option.flag.empty()) continue;
        // The entry as the usage text prints it: the flag alone, or the flag, a space and the
        // value form, as in "--refreshes N".
        std::string entry = std::string(option.flag) + (option.takesValue() ? " " + std::string(option.values) : "");
        // The entry, then its help on the same line or, for a long entry, on the next.
        const auto at = usage.find("  " + entry);
        // Must be an ASSERT: the next line computes an index from the position, which means
        // nothing when the entry was not found.
        ASSERT_NE(at, std::string::npos) << entry;
        // The search text began with two spaces, hence the 2. The character behind the entry shows
        // that it ends there, and is not just the beginning of a longer flag.
        const char after = usage[at + 2 + entry.size()];
        EXPECT_TRUE(after == ' ' || after == '\n') << entry;
        EXPECT_NE(usage.find(std::string(option.optionHelp())), std::string::npos) << option.optionHelp();
    }
    // rfind with position 0 can match only at the very start, so a result of 0 means "begins
    // with".
    EXPECT_EQ(usage.rfind("Usage: retrace [options]\n", 0), 0u);
    EXPECT_EQ(versionText().rfind("retrace ", 0), 0u);
}

TEST(Options, AnOptionAndItsKeyAreOneSetting) {
    // Each option that has a key sets what the key sets, by the same rule.
    for (const auto& row : settingTable()) {
        // Only flags without a value can be compared this way: the row's flagValue says what the
        // bare flag stands for. For options with a value, --scale below serves as the example.
        if (row.flag.empty() || row.key.empty() || row.takesValue()) continue;
        const Settings byFlag = parse({std::string(row.flag)});
        const Settings byKey = parse({"--set", std::string(row.key) + "=" + std::string(row.flagValue)});
        EXPECT_EQ(byFlag, byKey) << row.flag;
        // Without this, a flag and a key that both did nothing would pass as equal.
        EXPECT_NE(byFlag, Settings{}) << row.flag;
    }
    // "auto" is stored as 0, which is why a typed "--scale 0" has to be refused in the table
    // below.
    EXPECT_EQ(parse({"--scale", "auto"}).window.scale, 0);
    EXPECT_EQ(parse({"--scale=7"}), parse({"--set", "scale=7"}));
}

// One refused command line and the whole message expected for it, compared exactly, so a change of
// wording in the parser needs the same change here.
struct BadLine {
    std::vector<std::string> args;
    std::string message;
};

// Found by googletest through the argument's namespace, so it must stay beside BadLine. It names a
// failing case by its arguments.
void PrintTo(const BadLine& b, std::ostream* os) { *os << testing::PrintToString(b.args); }

class OptionErrors : public testing::TestWithParam<BadLine> {};

TEST_P(OptionErrors, SayWhichOptionAndWhy) {
    // Caught by hand instead of with EXPECT_THROW, because the message, form and status of the
    // Refusal are all examined.
    try {
        parse(GetParam().args);
        FAIL() << "accepted";
    } catch (const Refusal& e) {
        EXPECT_EQ(std::string(e.what()), GetParam().message);
        // Said with the pointer to --help, and stopping the program with status 2.
        EXPECT_EQ(e.form(), MessageForm::Usage);
        EXPECT_EQ(e.status(), EXIT_USAGE);
    }
}

// The limits are tried one step outside: 10000000001 refreshes, seed 4294967296. A refresh number
// ends at 9999999999, one below the largest count, as refreshes are numbered from 0. "--seed="
// gives an empty value, which is a different error from giving none. The word with a NUL inside
// needs its length of 5 spelt out, or the string would end at "--a".
INSTANTIATE_TEST_SUITE_P(
    Table, OptionErrors,
    testing::Values(BadLine{{"--bogus"}, "unknown option '--bogus'"},
                    BadLine{{"--bogus=3"}, "unknown option '--bogus'"},
                    BadLine{{"--scael", "2"}, "unknown option '--scael'; did you mean --scale?"},
                    BadLine{{"--fulscreen"}, "unknown option '--fulscreen'; did you mean --fullscreen?"},
                    BadLine{{"-x"}, "unexpected argument '-x'"}, BadLine{{"play"}, "unexpected argument 'play'"},
                    BadLine{{"--headless=yes"}, "--headless takes no value"},
                    BadLine{{"--refreshes"}, "--refreshes needs a value (N)"},
                    BadLine{{"--headless", "--screenshot"}, "--screenshot needs a value (N:FILE)"},
                    BadLine{{"--refreshes", "0"}, "--refreshes: '0' is not a refresh count 1..10000000000"},
                    BadLine{{"--refreshes", "12x"}, "--refreshes: '12x' is not a refresh count 1..10000000000"},
                    BadLine{{"--refreshes", "99999999999999999999"},
                            "--refreshes: '99999999999999999999' is too large for a refresh count 1..10000000000"},
                    BadLine{{"--refreshes", "10000000001"},
                            "--refreshes: '10000000001' is too large for a refresh count 1..10000000000"},
                    BadLine{{"--seed", "-1"}, "--seed: '-1' is not a seed 0..4294967295"},
                    BadLine{{"--seed", "4294967296"}, "--seed: '4294967296' is too large for a seed 0..4294967295"},
                    BadLine{{"--seed="}, "--seed: '' is not a seed 0..4294967295"},
                    BadLine{{"--clock", "25:00:00"},
                            "--clock: '25:00:00' is not a time of day HH:MM:SS or HH:MM:SS.cc"},
                    BadLine{{"--screenshot", "250"}, "--screenshot: '250' is not N:FILE"},
                    BadLine{{"--screenshot", "x:a.png"}, "--screenshot: 'x' is not a refresh number 0..9999999999"},
                    BadLine{{"--state", "250:"}, "--state: '250:' has no file name after the ':'"},
                    BadLine{{"--trace="}, "--trace: the file name is empty"},
                    BadLine{{"--scale", "0"}, "--scale: '0' is not a scale 1..16 or auto"},
                    BadLine{{"--keys", "wasd"}, "--keys: 'wasd' is not one of original, arrows"},
                    BadLine{{"--opl", "ymf262"}, "--opl: 'ymf262' is not one of own, nuked, dosbox, mame"},
                    BadLine{{"--render-icon", "4:i.png"}, "--render-icon: '4' is not an icon size 8..1024"},
                    // A word that is not text is shown escaped and cut short.
                    BadLine{{std::string("--a\0b", 5)}, "unknown option '--a\\x00b'"},
                    BadLine{{"--seed", std::string(200, '7')},
                            "--seed: '" + std::string(80, '7') + "...' is too large for a seed 0..4294967295"}));

}  // namespace
}  // namespace retrace
