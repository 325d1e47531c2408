// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "graphics/display.hpp"
#include "support/game_fixture.hpp"

namespace retrace {
namespace {

TEST(Machine, WaitRetraceMovesToTheNextRefresh) {
    test::TestGame t;
    EXPECT_EQ(t.machine.refresh(), 0);
    t.machine.waitRetrace();
    EXPECT_EQ(t.machine.refresh(), 1);
    EXPECT_EQ(t.machine.now(), DOTS_PER_REFRESH);
    // A clock poll moves the time by a millisecond; the next wait still ends at refresh 2.
    t.machine.clockSeconds();
    t.machine.waitRetrace();
    EXPECT_EQ(t.machine.now(), 2 * DOTS_PER_REFRESH);
}

TEST(Machine, EveryRefreshBeginsOnceAndInOrder) {
    test::TestGame t;
    std::vector<std::int64_t> begun;
    t.machine.addRefreshObserver([&](std::int64_t n) { begun.push_back(n); });
    // 400 clock polls cross 400 ms: refreshes 1..28 (28 × 14.27 ms = 399.6 ms).
    for (int i = 0; i < 400; ++i) t.machine.clockSeconds();
    ASSERT_EQ(begun.size(), 28u);
    for (std::size_t i = 0; i < begun.size(); ++i) EXPECT_EQ(begun[i], std::int64_t(i + 1));
}

TEST(Machine, TheRefreshLimitStopsTheTimeAndReadsEscape) {
    MachineConfig config = test::TestGame::defaultConfig();
    config.refreshLimit = 3;
    test::TestGame t(config);
    t.machine.keyboard().type({'a', 0});
    EXPECT_EQ(t.machine.readKey(), "a");
    for (int i = 0; i < 10; ++i) t.machine.waitRetrace();
    EXPECT_EQ(t.machine.refresh(), 2);
    EXPECT_TRUE(t.machine.timeStopped());
    const Dots stopped = t.machine.now();
    EXPECT_LT(stopped, 3 * DOTS_PER_REFRESH);
    t.machine.clockSeconds();
    EXPECT_EQ(t.machine.now(), stopped);
    t.machine.keyboard().type({'b', 0});
    EXPECT_EQ(t.machine.readKey(), KEYCODE_ESCAPE.text());
}

// Reads while the run ends give Escape and nothing in turn, so that a loop
// reading until no key waits ends too, however early the end comes.
TEST(Machine, AnEndRequestMakesKeyReadsEscapeAndNothingInTurn) {
    test::TestGame t;
    t.machine.keyboard().type({'a', 0});
    t.machine.requestEnd();
    EXPECT_EQ(t.machine.readKey(), KEYCODE_ESCAPE.text());
    EXPECT_EQ(t.machine.readKey(), "");
    EXPECT_EQ(t.machine.readKey(), KEYCODE_ESCAPE.text());
}

TEST(Machine, AnEndDuringTheFirstRefreshEndsTheProgram) {
    auto t = test::startedGame();
    t->machine.requestEnd();
    runMainLoop(t->game);
    EXPECT_EQ(t->game.s.quitRequested, -1);
    EXPECT_EQ(t->game.s.wave, 0);
}

TEST(Machine, TimeOfDayFallsBackToZeroAtMidnight) {
    MachineConfig config = test::TestGame::defaultConfig();
    config.startHundredths = HUNDREDTHS_PER_DAY - 1;
    test::TestGame t(config);
    EXPECT_FLOAT_EQ(t.machine.clockSeconds(), 86399.99f);
    for (int i = 0; i < 9; ++i) t.machine.clockSeconds();
    EXPECT_FLOAT_EQ(t.machine.clockSeconds(), 0.0f);  // 11 ms in
    for (int i = 0; i < 8; ++i) t.machine.clockSeconds();
    EXPECT_FLOAT_EQ(t.machine.clockSeconds(), 0.01f);  // 20 ms in
}

TEST(Palette, EntriesTakeTheLowByteOfEachArgumentThroughTheDac) {
    test::TestGame t;
    Game& g = t.game;
    g.machine.setDisplayMode();
    setPaletteEntry(g, 0x1F5, 0x10E, 14, 0x20E);  // entry 245, 14 14 14
    EXPECT_EQ(g.machine.palette()[245], (Rgb6{14, 14, 14}));
    EXPECT_EQ(g.machine.pixelMask(), 0xFF);
    setPaletteEntry(g, 3, 63, 0, 0x47);  // the DAC keeps six bits of a level
    EXPECT_EQ(g.machine.palette()[3], (Rgb6{63, 0, 7}));
    // The DAC's write index moves on after each entry, as a sequence of writes expects.
    g.machine.outPort(PORT_DAC_WRITE_INDEX, 10);
    for (int v : {1, 2, 3, 4, 5, 6}) g.machine.outPort(PORT_DAC_DATA, std::uint8_t(v));
    EXPECT_EQ(g.machine.palette()[10], (Rgb6{1, 2, 3}));
    EXPECT_EQ(g.machine.palette()[11], (Rgb6{4, 5, 6}));
}

TEST(Palette, StartUpWritesTheElevenFixedColoursAndLeavesEntryZeroBlack) {
    auto t = test::startedGame();
    const Palette& p = t->machine.palette();
    EXPECT_EQ(p[0], (Rgb6{0, 0, 0}));
    const std::pair<int, Rgb6> plan[] = {
        {255, {0, 63, 0}},    // the cannon and its icons
        {254, {63, 63, 63}},  // the shot
        {253, {63, 63, 63}},  // bombs
        {252, {0, 63, 0}},    // the wreck
        {251, {0, 63, 0}},    // shields
        {250, {63, 63, 63}},  // text
        {249, {63, 63, 63}},  // the explosion's upper part
        {248, {0, 63, 0}},    // the explosion's lower part
        {247, {0, 63, 0}},    // the ground
        {246, {63, 0, 0}},    // the ship
        {245, {14, 14, 14}},  // the background
    };
    for (const auto& [index, rgb] : plan) EXPECT_EQ(p[std::size_t(index)], rgb) << "entry " << index;
    EXPECT_EQ(p[1], (Rgb6{63, 63, 63}));
    EXPECT_EQ(p[110], (Rgb6{0, 63, 0}));
}

TEST(Palette, TheTimingBarTintsEntryZeroOnlyWhileOn) {
    auto t = test::startedGame();
    Game& g = t->game;
    showTimingBar(g);
    EXPECT_EQ(g.machine.palette()[0], (Rgb6{0, 0, 0}));
    g.s.timingBarOn = -1;
    showTimingBar(g);
    EXPECT_EQ(g.machine.palette()[0], (Rgb6{32, 16, 16}));
    hideTimingBar(g);
    EXPECT_EQ(g.machine.palette()[0], (Rgb6{0, 0, 0}));
}

}  // namespace
}  // namespace retrace
