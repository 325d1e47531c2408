// SPDX-License-Identifier: GPL-2.0-or-later
// The sound captures: the DRO file as AdPlug's own loader reads it, the WAV
// and the register log, complete on every way out of a run.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <regex>

#include "app/sound_setup.hpp"
#include "capture/dro_writer.hpp"
#include "support/app_run.hpp"
#include "support/game_fixture.hpp"
#include "support/sound_support.hpp"

namespace retrace {
namespace {

std::vector<std::uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

// The pairs of a DRO file as (register or delay, value), with the capture's
// time in ms at each register write.
struct DroContents {
    std::vector<std::uint8_t> header;
    struct Write {
        std::uint8_t reg, value;
        std::int64_t ms;
    };
    std::vector<Write> writes;
    std::int64_t totalMs = 0;
    std::size_t pairs = 0;
};

DroContents parseDro(const std::string& path) {
    DroContents c;
    auto b = readBytes(path);
    EXPECT_GE(b.size(), DRO_HEADER_SIZE);
    if (b.size() < DRO_HEADER_SIZE) return c;
    c.header.assign(b.begin(), b.begin() + std::ptrdiff_t(DRO_HEADER_SIZE));
    const auto& map = droCodemap();
    for (std::size_t at = DRO_HEADER_SIZE; at + 1 < b.size(); at += 2) {
        std::uint8_t code = b[at], value = b[at + 1];
        ++c.pairs;
        if (code == DRO_SHORT_DELAY_CODE) c.totalMs += value + 1;
        else if (code == DRO_LONG_DELAY_CODE) c.totalMs += (value + 1) * 256;
        else if (code < DRO_CODEMAP_LENGTH) c.writes.push_back({map[code], value, c.totalMs});
        else ADD_FAILURE() << "code " << int(code) << " at " << at;
    }
    return c;
}

OplWrite writeAt(Dots time, std::uint8_t reg, std::uint8_t value) {
    return {time, time / DOTS_PER_REFRESH, oplSamplesAt(time), reg, value};
}

TEST(DroWriter, HeaderAndCodemapOfAnOpl2Capture) {
    test::TempDir dir;
    const std::string path = dir.file("a.dro");
    {
        const Machine machine;
        DroWriter dro(path, machine);
        dro.registerWritten(writeAt(0, 0x20, 0x01));
        dro.close(DOTS_PER_MS * 5);
    }
    auto b = readBytes(path);
    ASSERT_EQ(b.size(), DRO_HEADER_SIZE + 4);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 8), "DBRAWOPL");
    EXPECT_EQ(b[8] | b[9] << 8, 2);    // major
    EXPECT_EQ(b[10] | b[11] << 8, 0);  // minor
    EXPECT_EQ(u32(b, 12), 2u);         // the write and the final delay
    EXPECT_EQ(u32(b, 16), 5u);
    EXPECT_EQ(b[20], 0);  // OPL2
    EXPECT_EQ(b[21], 0);
    EXPECT_EQ(b[22], 0);
    EXPECT_EQ(b[23], DRO_SHORT_DELAY_CODE);
    EXPECT_EQ(b[24], DRO_LONG_DELAY_CODE);
    EXPECT_EQ(b[25], DRO_CODEMAP_LENGTH);
    // Every register an OPL2 has, each once.
    std::set<int> regs(b.begin() + 26, b.begin() + 26 + DRO_CODEMAP_LENGTH);
    EXPECT_EQ(regs.size(), std::size_t(DRO_CODEMAP_LENGTH));
    for (int reg : {0x01, 0x04, 0x08, 0x20, 0x35, 0x40, 0x55, 0x75, 0x95, 0xA0, 0xA8, 0xB8, 0xBD, 0xC8, 0xE0, 0xF5})
        EXPECT_TRUE(regs.count(reg)) << std::hex << reg;
    for (int reg : {0x00, 0x05, 0x26, 0x36, 0xA9, 0xBE, 0xF6}) EXPECT_FALSE(regs.count(reg)) << std::hex << reg;
    EXPECT_EQ(b[26 + 5], 0x20);  // 20h has code 5
    EXPECT_EQ(b[26 + DRO_CODEMAP_LENGTH], 5);
    EXPECT_EQ(b[26 + DRO_CODEMAP_LENGTH + 1], 0x01);
}

// Writes at awkward times: every write lands on its rounded cumulative
// millisecond, whatever delays lie between (short, long, several long ones,
// and those AdPlug would count inexactly); AdPlug plays every pair and
// measures the header's length; addresses an OPL2 lacks are left out.
TEST(DroWriter, DelaysFollowRoundedCumulativeMillisecondsAndAdplugAgrees) {
    test::TempDir dir;
    const std::string path = dir.file("d.dro");
    std::vector<Dots> times;
    Dots t = 0;
    for (int d = 1; d <= 300; ++d) times.push_back(t += d * DOTS_PER_MS + 7919);  // every short delay
    for (Dots big : {256, 512, 13 * 256, 100'000, 65'536 + 300, 200'000}) times.push_back(t += big * DOTS_PER_MS);
    for (int i = 0; i < 2000; ++i) times.push_back(t += DOTS_PER_REFRESH);  // a write every refresh
    Dots end = t + 12'345 * DOTS_PER_MS / 10;
    {
        const Machine machine;
        DroWriter dro(path, machine);
        for (std::size_t i = 0; i < times.size(); ++i) {
            dro.registerWritten(writeAt(times[i], std::uint8_t(0xA0 + i % 9), std::uint8_t(i)));
            dro.registerWritten(writeAt(times[i], 0xF6, 1));  // not a register of an OPL2
            if (i % 50 == 0) dro.flush();
        }
        dro.close(end);
    }
    DroContents c = parseDro(path);
    ASSERT_EQ(c.writes.size(), times.size());
    for (std::size_t i = 0; i < times.size(); ++i) {
        ASSERT_EQ(c.writes[i].ms, droMilliseconds(times[i])) << "write " << i;
        ASSERT_EQ(c.writes[i].reg, 0xA0 + i % 9);
    }
    EXPECT_EQ(c.totalMs, droMilliseconds(end));
    EXPECT_EQ(u32(c.header, 12), c.pairs);
    EXPECT_EQ(u32(c.header, 16), std::uint32_t(c.totalMs));

    test::DroPlayback play = test::playDro(path, std::nullopt);
    ASSERT_TRUE(play.loaded);
    EXPECT_TRUE(play.allConsumed);
    EXPECT_EQ(play.songLength, play.headerMs);

    // AdPlug counts a 13 ms delay as 12.999999 ms, which shows in a short capture.
    {
        const Machine machine;
        DroWriter dro(path, machine);
        for (int i = 1; i <= 20; ++i) dro.registerWritten(writeAt(i * 13 * DOTS_PER_MS, 0xA0, 1));
        dro.close(21 * 13 * DOTS_PER_MS);
    }
    play = test::playDro(path, std::nullopt);
    EXPECT_TRUE(play.allConsumed);
    EXPECT_EQ(play.headerMs, 273u);
    EXPECT_EQ(play.songLength, 273u);
}

TEST(SoundCaptures, UnopenablePathsAreRefusedWithTheirReason) {
    const std::string bad = "/nonexistent-dir/x";
    for (int which = 0; which < 3; ++which) {
        Machine machine;
        SoundOptions o;
        (which == 0 ? o.settings.wavPath : which == 1 ? o.settings.droPath : o.settings.oplLogPath) = bad;
        try {
            attachSound(machine, o);
            ADD_FAILURE() << "capture " << which << " opened";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), bad + ": No such file or directory");
        }
    }
}

// The game's start-up, the attract screen and the shutdown through the
// sound set-up's own API: every capture complete after finish(), and after
// the destructor alone.
TEST(SoundCaptures, CompleteAfterFinishAndAfterDestructionAlone) {
    for (bool callFinish : {true, false}) {
        test::TempDir dir;
        SoundOptions o;
        o.settings.wavPath = dir.file("s.wav");
        o.settings.droPath = dir.file("s.dro");
        o.settings.oplLogPath = dir.file("s.log");
        MachineConfig config = test::TestGame::defaultConfig();
        config.refreshLimit = 300;
        Dots end = 0;
        {
            Machine machine(config);
            HeadlessHost host;
            machine.attachHost(&host);
            Game game(machine);
            auto sound = attachSound(machine, o);
            machine.start();
            runProgram(game);
            end = machine.now();
            if (callFinish) {
                sound->finish();
                sound->finish();
            }
        }
        EXPECT_EQ(end, 300 * DOTS_PER_REFRESH - 1);
        test::WavData wav = test::readWav(*o.settings.wavPath);
        EXPECT_EQ(wav.rate, OPL_SAMPLE_RATE);
        EXPECT_EQ(wav.channels, 1);
        EXPECT_EQ(wav.frames, oplSamplesAt(end));
        EXPECT_EQ(std::int64_t(wav.samples.size()), wav.frames);

        DroContents dro = parseDro(*o.settings.droPath);
        EXPECT_EQ(u32(dro.header, 12), dro.pairs);
        EXPECT_EQ(u32(dro.header, 16), std::uint32_t(droMilliseconds(end)));
        EXPECT_EQ(dro.totalMs, droMilliseconds(end));

        // Start-up and shutdown: 292 writes and 250; the DRO keeps the 123
        // OPL2 registers of each reset.
        auto lines = test::readLines(*o.settings.oplLogPath);
        ASSERT_EQ(lines.size(), 542u);
        EXPECT_EQ(lines.front(), "0 01 00");
        EXPECT_EQ(lines[245], "0 20 01");
        EXPECT_EQ(lines.back(), "299 F5 00");
        EXPECT_EQ(dro.writes.size(), 123u + 40 + 7 + 5 + 123);
    }
}

}  // namespace
}  // namespace retrace
