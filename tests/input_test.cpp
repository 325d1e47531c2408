// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <set>

#include "input/input.hpp"
#include "support/game_fixture.hpp"

namespace retrace {
namespace {

class Input : public ::testing::Test {
protected:
    explicit Input(MachineConfig config = test::TestGame::defaultConfig()) : t(config) { fillGeometryAndColours(g.k); }
    test::TestGame t;
    Game& g = t.game;
};

TEST(KeyTexts, OrdinaryAndExtendedKeys) {
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"a", "a"},           {"=", "="},           {"esc", "\x1b"},     {"enter", "\r"},       {"backspace", "\b"},
        {"tab", "\t"},        {"space", " "},       {"up", {'\0', 'H'}}, {"left", {'\0', 'K'}}, {"f1", {'\0', ';'}},
        {"f10", {'\0', 'D'}}, {"del", {'\0', 'S'}},
    };
    for (const Case& c : cases) {
        auto key = keyCodeByName(c.name);
        ASSERT_TRUE(key) << c.name;
        EXPECT_EQ(key->text(), c.text) << c.name;
        EXPECT_EQ(keyName(*key), c.name);
    }
    EXPECT_FALSE(keyCodeByName("f11"));
    EXPECT_FALSE(keyCodeByName("ab"));
    EXPECT_FALSE(keyCodeByName(" "));
}

TEST_F(Input, TheBufferHoldsFifteenKeysAndDropsTheRest) {
    Keyboard& kb = t.machine.keyboard();
    for (int i = 0; i < 15; ++i) EXPECT_TRUE(kb.type({std::uint8_t('a' + i), 0}));
    EXPECT_FALSE(kb.type({'z', 0}));
    for (int i = 0; i < 15; ++i) EXPECT_EQ(readKey(g), std::string(1, char('a' + i)));
    EXPECT_EQ(readKey(g), "");
}

TEST_F(Input, EndOfTickKeysReadOneKeyATick) {
    Keyboard& kb = t.machine.keyboard();
    endOfTickKeys(g);  // nothing waiting: no flag changes
    EXPECT_EQ(g.s.quitRequested, 0);
    EXPECT_EQ(g.s.timingBarOn, 0);
    kb.type({'=', 0});
    kb.type({'=', 0});
    endOfTickKeys(g);
    EXPECT_EQ(g.s.timingBarOn, -1);
    endOfTickKeys(g);
    EXPECT_EQ(g.s.timingBarOn, 0);
    kb.type({0, 27});  // an extended key whose scan code is Escape's character
    kb.type({0, '='});
    endOfTickKeys(g);
    endOfTickKeys(g);
    EXPECT_EQ(g.s.quitRequested, 0);
    EXPECT_EQ(g.s.timingBarOn, 0);
    kb.type(KEYCODE_ESCAPE);
    endOfTickKeys(g);
    EXPECT_EQ(g.s.quitRequested, -1);
    endOfTickKeys(g);  // a later empty read leaves the request standing
    EXPECT_EQ(g.s.quitRequested, -1);
}

TEST_F(Input, ShiftStateIsTheRawByte) {
    t.machine.keyboard().setShiftState(SHIFT_BIT_RIGHT | SHIFT_BIT_CTRL | SHIFT_BIT_ALT | 0x80);
    EXPECT_EQ(readShiftState(g), 0x8D);
}

TEST_F(Input, ClockReadingsAdvanceOneMillisecondEach) {
    float first = clockSeconds(g);
    EXPECT_FLOAT_EQ(first, 43200.0f);
    EXPECT_EQ(t.machine.now(), DOTS_PER_MS);
    for (int i = 0; i < 9; ++i) clockSeconds(g);
    EXPECT_FLOAT_EQ(clockSeconds(g), 43200.01f);
}

// Length of a pause in machine time, with the time of day at its start. A
// pause that would never end by itself runs into a refresh limit two
// seconds past its duration, where key reads give Escape: it ends there, and
// the test fails saying so instead of waiting for its time limit.
Dots pauseLength(const char* label, std::int64_t startHundredths, float duration, bool quitFirst = false) {
    MachineConfig config = test::TestGame::defaultConfig();
    config.startHundredths = startHundredths;
    config.refreshLimit = std::int64_t((duration + 2.0) * REFRESH_RATE);
    test::TestGame t(config);
    fillGeometryAndColours(t.game.k);
    if (quitFirst) t.game.s.quitRequested = -1;
    Dots before = t.machine.now();
    pauseSeconds(t.game, duration);
    EXPECT_FALSE(t.machine.timeStopped()) << label << ": the pause did not end by itself";
    return t.machine.now() - before;
}

// The clock is read in single precision, so a reading may exceed its start by
// a little more than its hundredths say: a pause ends within a hundredth
// before its duration and two after.
TEST(Pause, LastsItsDurationOnTheClocksHundredths) {
    struct Case {
        const char* label;
        std::int64_t start;
        float duration;
    };
    const Case cases[] = {
        {"noon, 0.15 s", 4320000, 0.15f},
        {"noon, 0.6 s", 4320000, 0.6f},
        {"noon, 3 s", 4320000, 3.0f},
        {"just before midnight, 0.6 s", HUNDREDTHS_PER_DAY - 10, 0.6f},
        {"midnight inside the pause, 1 s", HUNDREDTHS_PER_DAY - 50, 1.0f},
    };
    for (const Case& c : cases) {
        Dots length = pauseLength(c.label, c.start, c.duration);
        EXPECT_GE(length, Dots((c.duration - 0.01) * DOTS_PER_SECOND)) << c.label;
        EXPECT_LT(length, Dots((c.duration + 0.02) * DOTS_PER_SECOND)) << c.label;
    }
}

TEST(Pause, AQuitRequestedBeforeItReturnsAfterOneKeyRead) {
    EXPECT_EQ(pauseLength("quit first", 4320000, 3.0f, true), 2 * DOTS_PER_MS);
}

TEST(Pause, ShowsEveryRefreshOnTheWay) {
    test::TestGame t;
    fillGeometryAndColours(t.game.k);
    pauseSeconds(t.game, 0.15f);
    // 0.15 s is 10.5 refreshes; the clock's hundredths end it by 0.17 s.
    EXPECT_GE(t.machine.refresh(), 10);
    EXPECT_LE(t.machine.refresh(), 11);
}

TEST_F(Input, EscapeEndsAPauseAtOnce) {
    t.machine.keyboard().type(KEYCODE_ESCAPE);
    pauseSeconds(g, 3.0f);
    EXPECT_EQ(g.s.quitRequested, -1);
    EXPECT_EQ(t.machine.now(), 2 * DOTS_PER_MS);
}

// Without a fixed seed the clock's reading seeds the generator to the
// hundredth, so that runs started within one second play apart; the
// readings of one second, and the last ones of the day where single
// precision is coarsest, each give a seed and a sequence of their own.
TEST(Random, WithoutASeedEveryHundredthOfTheClockSeedsItsOwnSequence) {
    std::set<std::uint32_t> seeds;
    std::set<float> firstDraws;
    const std::int64_t starts[] = {
        4320000, 4320001, 4320037, 4320098, 4320099, 0, 1, HUNDREDTHS_PER_DAY - 2, HUNDREDTHS_PER_DAY - 1};
    for (std::int64_t start : starts) {
        MachineConfig config;
        config.startHundredths = start;
        test::TestGame t(config);
        seedRandom(t.game, clockSeconds(t.game));
        seeds.insert(t.machine.seedUsed());
        firstDraws.insert(randomUnit(t.game));
    }
    EXPECT_EQ(seeds.size(), std::size(starts));
    EXPECT_EQ(firstDraws.size(), std::size(starts));
}

TEST(Random, SameSeedSameSequenceOn24Bits) {
    RandomGenerator a, b;
    a.seed(12345);
    b.seed(12345);
    for (int i = 0; i < 1000; ++i) {
        float u = a.unit();
        EXPECT_EQ(u, b.unit());
        ASSERT_GE(u, 0.0f);
        ASSERT_LT(u, 1.0f);
        EXPECT_EQ(u * 16777216.0f, std::floor(u * 16777216.0f));
    }
    // The sequence is part of every recorded game: it must never change.
    RandomGenerator c;
    c.seed(1);
    EXPECT_EQ(c.next32(), 3837723197u);
}

}  // namespace
}  // namespace retrace
