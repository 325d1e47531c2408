// SPDX-License-Identifier: GPL-2.0-or-later
// The FM driver's port traffic: every register write is the address, six
// status reads, the data and 35 status reads; the register sequences of each
// operation and of the whole start-up and shutdown.
#include <gtest/gtest.h>

#include <functional>

#include "support/game_fixture.hpp"
#include "support/sound_support.hpp"

namespace retrace {
namespace {

using W = test::PortRecorder::RegisterWrite;

// One recorder sits on both the address and the data port, so their events land in a single list
// in the order the driver makes them. The machine is declared before the driver because members
// are built in that order and the driver's constructor takes it.
class FmDriverTest : public ::testing::Test {
protected:
    FmDriverTest() : fm(machine) {
        machine.ports().attach(FM_ADDRESS_PORT, &ports);
        machine.ports().attach(FM_DATA_PORT, &ports);
    }
    Machine machine;
    test::PortRecorder ports;
    FmDriver fm;
};

TEST_F(FmDriverTest, WriteIsAddressSixReadsDataAndThirtyFiveReadsOfLowBytes) {
    // Both arguments are wider than a byte, so this also shows that only B0h and AEh reach the
    // ports.
    fm.writeFmRegister(0x1B0, 0x12AE);
    // 1 + 6 + 1 + 35 = 43. The assertion stops the test here on a shorter list, since the checks
    // below index up to event 42.
    ASSERT_EQ(ports.events.size(), 43u);
    EXPECT_TRUE(ports.events[0].out && ports.events[0].port == 0x388 && ports.events[0].value == 0xB0);
    for (int i = 1; i <= 6; ++i) EXPECT_TRUE(!ports.events[i].out && ports.events[i].port == 0x388) << i;
    EXPECT_TRUE(ports.events[7].out && ports.events[7].port == 0x389 && ports.events[7].value == 0xAE);
    for (int i = 8; i < 43; ++i) EXPECT_TRUE(!ports.events[i].out && ports.events[i].port == 0x388) << i;
}

TEST_F(FmDriverTest, OperatorOffsets) {
    // Voices go in threes and each group starts 8 after the last: voice 5 is the second of its
    // group, 8 + 1 = 9.
    const std::int16_t expected[] = {0, 1, 2, 8, 9, 10, 16, 17, 18};
    for (std::int16_t voice = 1; voice <= 9; ++voice)
        EXPECT_EQ(FmDriver::fmOperatorOffset(voice), expected[voice - 1]) << "voice " << voice;
}

TEST_F(FmDriverTest, NotesAndLevels) {
    struct Case {
        const char* name;
        std::function<void(FmDriver&)> call;
        std::vector<W> writes;
    };
    // A note's low eight bits go out first, then 20h + octave * 4 + bits 8 and 9: 686 = 2AEh gives
    // AEh, then 20h + 4 + 2 = 26h. A level is written inverted, as 63 - level: 40 gives 23 = 17h.
    // Carrier registers lie 3 above the modulator's, so voice 4 (offset 8) uses 40h + 8 + 3 = 4Bh.
    const Case cases[] = {
        {"noteOn(1, 1, 686)", [](FmDriver& f) { f.noteOn(1, 1, 686); }, {{0xA0, 0xAE}, {0xB0, 0x26}}},
        // 1200 = 4B0h: bit 10 is dropped, the chip hears 0B0h.
        {"noteOn(3, 6, 1200)", [](FmDriver& f) { f.noteOn(3, 6, 1200); }, {{0xA2, 0xB0}, {0xB2, 0x38}}},
        {"noteOn(9, 7, 1023)", [](FmDriver& f) { f.noteOn(9, 7, 1023); }, {{0xA8, 0xFF}, {0xB8, 0x3F}}},
        {"noteOff(4)", [](FmDriver& f) { f.noteOff(4); }, {{0xB3, 0x00}}},
        {"setModulatorLevel(1, 40)", [](FmDriver& f) { f.setModulatorLevel(1, 40); }, {{0x40, 0x17}}},
        {"setCarrierLevel(2, 45)", [](FmDriver& f) { f.setCarrierLevel(2, 45); }, {{0x44, 0x12}}},
        {"setCarrierLevel(4, 55)", [](FmDriver& f) { f.setCarrierLevel(4, 55); }, {{0x4B, 0x08}}},
        {"setModulatorLevel(9, 63)", [](FmDriver& f) { f.setModulatorLevel(9, 63); }, {{0x52, 0x00}}},
    };
    for (const Case& c : cases) {
        // Without this the writes of earlier cases would be compared too.
        ports.clear();
        c.call(fm);
        EXPECT_EQ(ports.registerWrites(), c.writes) << c.name;
    }
}

TEST_F(FmDriverTest, SetupVoiceWritesTheTimbreModulatorFirst) {
    fm.setupVoice(5);
    // Voice 5 has offset 9, so its modulator starts at 20h + 9 = 29h and its carrier at 2Ch.
    const std::vector<W> expected = {{0x29, 0x01}, {0x49, 0x3F}, {0x69, 0xF0}, {0x89, 0x77},
                                     {0x2C, 0x01}, {0x4C, 0x00}, {0x6C, 0xF0}, {0x8C, 0x77}};
    EXPECT_EQ(ports.registerWrites(), expected);
}

std::vector<W> resetWrites() {
    std::vector<W> w;
    for (int reg = 1; reg <= 245; ++reg) w.push_back({std::uint8_t(reg), 0});
    return w;
}

TEST_F(FmDriverTest, ResetWritesZeroToRegisters1To245) {
    fm.resetFm();
    EXPECT_EQ(ports.registerWrites(), resetWrites());
}

// The whole start-up, then the shutdown, as the chip sees them.
TEST(FmProgram, StartUpAndShutdownSequences) {
    test::TestGame t;
    test::PortRecorder ports;
    // Attached before startUp, or the reset's writes would be missed.
    t.machine.ports().attach(FM_ADDRESS_PORT, &ports);
    t.machine.ports().attach(FM_DATA_PORT, &ports);
    startUp(t.game);

    std::vector<W> expected = resetWrites();
    for (int voice = 1; voice <= 5; ++voice) {
        int m = FmDriver::fmOperatorOffset(std::int16_t(voice));
        // The table holds voice 1's registers; adding the offset moves both operators, so voice 4
        // (offset 8) turns 23h into 2Bh.
        for (W w : std::vector<W>{{0x20, 0x01},
                                  {0x40, 0x3F},
                                  {0x60, 0xF0},
                                  {0x80, 0x77},
                                  {0x23, 0x01},
                                  {0x43, 0x00},
                                  {0x63, 0xF0},
                                  {0x83, 0x77}})
            expected.push_back({std::uint8_t(w.reg + m), w.value});
    }
    // These levels replace some of those the voice setup wrote, so they must come after it; the
    // comparison is exact in order and count.
    for (W w : std::vector<W>{
             {0x40, 0x17}, {0x41, 0x12}, {0x44, 0x12}, {0x42, 0x2B}, {0x45, 0x0A}, {0x4B, 0x08}, {0x49, 0x00}})
        expected.push_back(w);
    EXPECT_EQ(ports.registerWrites(), expected);

    ports.clear();
    shutDown(t.game);
    // The five voices used are keyed off before the reset, which then writes B0h to B4h a second
    // time: 5 + 245 writes.
    expected = {{0xB0, 0}, {0xB1, 0}, {0xB2, 0}, {0xB3, 0}, {0xB4, 0}};
    for (W w : resetWrites()) expected.push_back(w);
    EXPECT_EQ(ports.registerWrites(), expected);
}

}  // namespace
}  // namespace retrace
