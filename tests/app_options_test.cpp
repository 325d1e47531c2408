#include <gtest/gtest.h>

#include "cli/options.hpp"

namespace retrace {
namespace {

Options parse(std::vector<std::string> args) { return parseOptions(args); }

TEST(Options, EveryOptionReachesItsSetting) {
    Options o = parse({"--headless", "--refreshes", "300", "--seed=4294967295", "--clock", "23:59:58.50",
                       "--input", "in.txt", "--record", "rec.txt", "--screenshot", "250:/tmp/a:b.png",
                       "--screenshot=0:b.png", "--trace", "t.jsonl", "--state", "7:s.json", "--scale", "3",
                       "--fullscreen", "--no-aspect", "--vsync", "--renderer", "own", "--keys", "arrows", "--grab", "--no-focus-pause",
                       "--opl", "mame", "--wav", "a.wav", "--dro", "a.dro", "--opl-log", "a.log", "--no-sound",
                       "--verbose"});
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.refreshes, 300);
    EXPECT_EQ(o.seed, 4294967295u);
    EXPECT_EQ(o.clockHundredths, 8639850);
    EXPECT_EQ(o.inputPath, "in.txt");
    EXPECT_EQ(o.recordPath, "rec.txt");
    ASSERT_EQ(o.screenshots.size(), 2u);
    EXPECT_EQ(o.screenshots[0].refresh, 250);
    EXPECT_EQ(o.screenshots[0].path, "/tmp/a:b.png");
    EXPECT_EQ(o.screenshots[1].refresh, 0);
    EXPECT_EQ(o.tracePath, "t.jsonl");
    ASSERT_EQ(o.states.size(), 1u);
    EXPECT_EQ(o.states[0].refresh, 7);
    EXPECT_EQ(o.sdl.scale, 3);
    EXPECT_TRUE(o.sdl.fullscreen);
    EXPECT_FALSE(o.sdl.aspect);
    EXPECT_TRUE(o.sdl.vsync);
    EXPECT_EQ(o.sdl.renderer, SdlRenderer::Own);
    EXPECT_EQ(parse({"--renderer=sdl"}).sdl.renderer, SdlRenderer::Sdl);
    EXPECT_EQ(parse({"--renderer=own", "--renderer", "auto"}).sdl.renderer, SdlRenderer::Auto);
    EXPECT_TRUE(o.sdl.arrowKeys);
    EXPECT_TRUE(o.sdl.grab);
    EXPECT_FALSE(o.sdl.focusPause);
    EXPECT_EQ(o.sound.opl, "mame");
    EXPECT_EQ(o.sound.wavPath, "a.wav");
    EXPECT_EQ(o.sound.droPath, "a.dro");
    EXPECT_EQ(o.sound.oplLogPath, "a.log");
    EXPECT_TRUE(o.sound.noSound);
    EXPECT_TRUE(o.sound.verbose);
    EXPECT_FALSE(o.help);
}

TEST(Options, DefaultsAreTheWindowWithSound) {
    Options o = parse({});
    EXPECT_FALSE(o.headless);
    EXPECT_FALSE(o.refreshes);
    EXPECT_FALSE(o.seed);
    EXPECT_FALSE(o.clockHundredths);
    EXPECT_TRUE(o.sdl.aspect);
    EXPECT_TRUE(o.sdl.focusPause);
    EXPECT_FALSE(o.sdl.arrowKeys);
    EXPECT_EQ(o.sound.opl, "nuked");
    EXPECT_FALSE(o.sound.noSound);
}

TEST(Options, HelpAndVersionStopTheParse) {
    EXPECT_TRUE(parse({"--help", "--bogus"}).help);
    EXPECT_TRUE(parse({"--headless", "--version", "--seed", "x"}).version);
    EXPECT_THROW(parse({"--bogus", "--help"}), OptionError);
}

TEST(Options, HelpListsEveryOptionOfTheTable) {
    std::string usage = usageText();
    for (const auto& option : optionTable()) {
        std::string entry = std::string(option.name) + (option.argument.empty() ? "" : " " + std::string(option.argument));
        EXPECT_NE(usage.find("  " + entry + " "), std::string::npos) << entry;
        EXPECT_NE(usage.find(std::string(option.help)), std::string::npos) << option.help;
        EXPECT_NE(option.apply, nullptr);
    }
    EXPECT_EQ(usage.rfind("Usage: retrace [options]\n", 0), 0u);
    EXPECT_EQ(versionText().rfind("retrace ", 0), 0u);
}

struct BadLine {
    std::vector<std::string> args;
    const char* message;
};

void PrintTo(const BadLine& b, std::ostream* os) { *os << testing::PrintToString(b.args); }

class OptionErrors : public testing::TestWithParam<BadLine> {};

TEST_P(OptionErrors, SayWhichOptionAndWhy) {
    try {
        parseOptions(GetParam().args);
        FAIL() << "accepted";
    } catch (const OptionError& e) {
        EXPECT_EQ(std::string(e.what()), GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, OptionErrors,
    testing::Values(
        BadLine{{"--bogus"}, "unknown option '--bogus'"},
        BadLine{{"--bogus=3"}, "unknown option '--bogus'"},
        BadLine{{"-h"}, "unexpected argument '-h'"},
        BadLine{{"play"}, "unexpected argument 'play'"},
        BadLine{{"--headless=yes"}, "--headless takes no value"},
        BadLine{{"--refreshes"}, "--refreshes needs a value (N)"},
        BadLine{{"--headless", "--screenshot"}, "--screenshot needs a value (N:FILE)"},
        BadLine{{"--refreshes", "0"}, "--refreshes: '0' is not a refresh count of 1 or more"},
        BadLine{{"--refreshes", "12x"}, "--refreshes: '12x' is not a refresh count of 1 or more"},
        BadLine{{"--seed", "-1"}, "--seed: '-1' is not a number 0..4294967295"},
        BadLine{{"--seed", "4294967296"}, "--seed: '4294967296' is not a number 0..4294967295"},
        BadLine{{"--seed="}, "--seed: '' is not a number 0..4294967295"},
        BadLine{{"--clock", "25:00:00"}, "--clock: '25:00:00' is not a time of day HH:MM:SS or HH:MM:SS.cc"},
        BadLine{{"--screenshot", "250"}, "--screenshot: '250' is not N:FILE"},
        BadLine{{"--screenshot", "x:a.png"}, "--screenshot: 'x' in 'x:a.png' is not a refresh number"},
        BadLine{{"--state", "250:"}, "--state: '250:' has no file name after the ':'"},
        BadLine{{"--trace="}, "--trace: the file name is empty"},
        BadLine{{"--scale", "0"}, "--scale: '0' is not a scale 1..16"},
        BadLine{{"--renderer", "opengl"}, "--renderer: 'opengl' is not a renderer (expected own, sdl, auto)"},
        BadLine{{"--keys", "wasd"}, "--keys: 'wasd' is not a key set (expected original, arrows)"},
        BadLine{{"--opl", "ymf262"}, "--opl: 'ymf262' is not an OPL emulator (expected nuked, dosbox, mame)"}));

}  // namespace
}  // namespace retrace
