// SPDX-License-Identifier: GPL-2.0-or-later
// The sound effects as the chip hears them: the F-number and block of each
// note on the effect's own voice, and where the voice is switched off.
#include <gtest/gtest.h>

#include <set>

#include "game/waves.hpp"
#include "sound/effects.hpp"
#include "support/game_fixture.hpp"
#include "support/sound_support.hpp"

namespace retrace {
namespace {

// A note event of one voice: an F-number and block with key-on, or key-off.
struct Note {
    int voice;
    bool on;
    int block;
    int fnumber;  // bits 0..9, as the chip has them
    bool operator==(const Note&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Note& n) {
    return os << "voice " << n.voice << (n.on ? " on " : " off ") << n.block << "/" << n.fnumber;
}

class EffectsTest : public ::testing::Test {
protected:
    EffectsTest() : t(test::startedGame()), g(t->game) {
        t->machine.ports().attach(FM_ADDRESS_PORT, &ports);
        t->machine.ports().attach(FM_DATA_PORT, &ports);
    }

    // The notes written since the last call: A0h+v−1 remembers the low bits,
    // each write of B0h+v−1 is a note on (key-on set) or off.
    std::vector<Note> notes() {
        std::vector<Note> out;
        for (auto [reg, value] : ports.registerWrites()) {
            if (reg >= 0xA0 && reg <= 0xA8) low[reg - 0xA0] = value;
            if (reg >= 0xB0 && reg <= 0xB8) {
                int v = reg - 0xB0;
                bool on = (value & 0x20) != 0;
                out.push_back({v + 1, on, (value >> 2) & 7, low[v] | ((value & 3) << 8)});
            }
        }
        ports.clear();
        return out;
    }

    std::unique_ptr<test::TestGame> t;
    Game& g;
    test::PortRecorder ports;
    int low[9] = {};
};

std::vector<Note> on(int voice, int block, std::initializer_list<int> fnumbers) {
    std::vector<Note> out;
    for (int f : fnumbers) out.push_back({voice, true, block, f});
    return out;
}

TEST_F(EffectsTest, MarchPlaysTheFourNotesInBlock1FromTheFirst) {
    g.s.marchNoteIndex = 0;
    for (int i = 0; i < 5; ++i) playMarchNote(g);
    EXPECT_EQ(notes(), on(1, 1, {686, 647, 611, 577, 686}));
    EXPECT_EQ(g.s.marchNoteIndex, 1);
}

TEST_F(EffectsTest, ShotSoundsNineRandomPitchesThenSwitchesOff) {
    g.s.shotSoundOn = g.k.FLAG_TRUE;
    g.s.shotSoundTimer = 10;
    int steps = 0;
    while (g.s.shotSoundOn && steps < 20) {
        stepShotSound(g);
        ++steps;
    }
    std::vector<Note> n = notes();
    ASSERT_EQ(n.size(), 10u);
    std::set<int> pitches;
    for (int i = 0; i < 9; ++i) {
        EXPECT_TRUE(n[std::size_t(i)].on && n[std::size_t(i)].voice == 2 && n[std::size_t(i)].block == 5)
            << n[std::size_t(i)];
        EXPECT_GE(n[std::size_t(i)].fnumber, 256);
        EXPECT_LE(n[std::size_t(i)].fnumber, 511);
        pitches.insert(n[std::size_t(i)].fnumber);
    }
    EXPECT_GT(pitches.size(), 3u) << "the pitches are random";
    EXPECT_EQ(n[9], (Note{2, false, 0, n[8].fnumber & 0xFF}));
    EXPECT_EQ(g.s.shotSoundTimer, 0);
}

TEST_F(EffectsTest, AlienExplosionFallsWithItsWrapAboveF1023) {
    g.s.alienExplosionTimer = 15;  // ALIEN_EXPLOSION_TICKS, as a hit sets it
    g.s.aliensLeft = 10;
    for (int tick = 0; tick < 15; ++tick) runAlienExplosionTimer(g);
    EXPECT_EQ(g.s.alienExplosionTimer, 0);
    // 1200, 1160, ... 1040 reach the chip without bit 10; then 1000 down to 640.
    std::vector<Note> expected = on(3, 6, {176, 136, 96, 56, 16, 1000, 960, 920, 880, 840, 800, 760, 720, 680, 640});
    expected.push_back({3, false, 0, 640 & 0xFF});
    EXPECT_EQ(notes(), expected);
}

TEST_F(EffectsTest, AlienExplosionRegistersOfTheFirstAndLastTick) {
    g.s.alienExplosionTimer = 15;
    g.s.aliensLeft = 10;
    runAlienExplosionTimer(g);
    std::vector<test::PortRecorder::RegisterWrite> first = {{0xA2, 0xB0}, {0xB2, 0x38}};
    EXPECT_EQ(ports.registerWrites(), first);
    for (int tick = 1; tick < 14; ++tick) runAlienExplosionTimer(g);
    ports.clear();
    runAlienExplosionTimer(g);
    std::vector<test::PortRecorder::RegisterWrite> last = {{0xA2, 0x80}, {0xB2, 0x3A}, {0xB2, 0x00}};
    EXPECT_EQ(ports.registerWrites(), last);
}

TEST_F(EffectsTest, ShipFlightFallsAndPointsRise) {
    g.s.shipNote = 514;  // the launch
    for (int i = 0; i < 7; ++i) playShipFlight(g);
    EXPECT_EQ(notes(), on(4, 5, {499, 484, 469, 454, 439, 514, 499}));

    g.s.shipNote = 432;  // the hit
    for (int i = 0; i < 22; ++i) playShipPoints(g);
    EXPECT_EQ(notes(), on(4, 4, {436, 440, 444, 448, 452, 456, 460, 464, 468, 472, 476,
                                 480, 484, 488, 492, 496, 500, 504, 508, 512, 432, 436}));
}

TEST_F(EffectsTest, CannonHitRumblesAtRandomLowPitches) {
    for (int i = 0; i < 20; ++i) playCannonHit(g);
    for (const Note& n : notes()) {
        EXPECT_TRUE(n.on && n.voice == 5 && n.block == 1) << n;
        EXPECT_GE(n.fnumber, 256);
        EXPECT_LE(n.fnumber, 511);
    }
}

TEST_F(EffectsTest, RandomPitchRoundsToNearestWithin256To511) {
    int low = 1000, high = 0;
    for (int i = 0; i < 5000; ++i) {
        int f = randomPitch(g);
        low = std::min(low, f);
        high = std::max(high, f);
    }
    EXPECT_EQ(low, 256);
    EXPECT_EQ(high, 511);
}

}  // namespace
}  // namespace retrace
