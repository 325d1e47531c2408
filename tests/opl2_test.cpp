// SPDX-License-Identifier: GPL-2.0-or-later
// Our OPL2 against Nuked OPL3 in its OPL2 mode: the same samples for the
// same register writes, over random streams of every register and over the
// game's own sound; and a copy of the chip goes on as the chip does.
// (bench/opl_exact runs the streams for 10^8 samples and more.)
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <utility>

#include "machine/opl/nuked_chip.hpp"
#include "machine/opl/opl2.hpp"
#include "support/app_run.hpp"
#include "support/opl_streams.hpp"

namespace retrace {
namespace {

struct StreamCase {
    const char* name;
    test::StreamStyle style;
    std::uint64_t seed, samples;
    friend void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }
};

class Opl2StreamTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(Opl2StreamTest, SoundsAsNukedSampleForSample) {
    const StreamCase& c = GetParam();
    auto nuked = makeNukedChip();
    auto own = makeOplChip(OplEmulator::Own);
    test::RandomStream stream(c.seed, c.style);
    const test::Mismatch m = test::compareChips(*nuked, *own, stream, c.samples);
    EXPECT_FALSE(m.found) << "sample " << m.sample << " (after " << m.writes << " writes): Nuked " << m.expected
                          << ", ours " << m.actual;
}

INSTANTIATE_TEST_SUITE_P(Streams, Opl2StreamTest,
                         ::testing::Values(StreamCase{"everything1", test::StreamStyle::Everything, 1, 2'000'000},
                                           StreamCase{"everything2", test::StreamStyle::Everything, 2, 2'000'000},
                                           StreamCase{"nineVoices", test::StreamStyle::NineVoices, 3, 1'000'000}),
                         [](const auto& info) { return std::string(info.param.name); });

static_assert(std::is_trivially_copyable_v<Opl2>, "a plain value: copied as its bytes");

// Copies taken along the way go on exactly as the chip they were taken
// from, each on its own: a snapshot restored is the chip as it was.
TEST(Opl2Snapshot, ACopyGoesOnAsTheChipDoes) {
    test::RandomStream stream(7, test::StreamStyle::Everything);
    Opl2 chip;
    std::vector<std::pair<std::uint64_t, Opl2>> copies;  // (the sample it was taken at, the copy)
    std::vector<std::int16_t> expected(512), actual(512);
    std::uint64_t at = 0, writes = 0;
    while (at < 2'000'000) {
        const test::StreamWrite w = stream.next();
        while (at < w.sample) {
            const std::size_t n = std::size_t(std::min<std::uint64_t>(w.sample - at, 512));
            chip.generate(expected.data(), n);
            for (auto& [taken, copy] : copies) {
                copy.generate(actual.data(), n);
                ASSERT_TRUE(std::equal(expected.begin(), expected.begin() + std::ptrdiff_t(n), actual.begin()))
                    << "the copy taken at sample " << taken << " differs from sample " << at << " on";
            }
            at += n;
        }
        if (at >= 400'000 * (copies.size() + 1)) copies.emplace_back(at, chip);
        chip.write(w.reg, w.value);
        for (auto& [taken, copy] : copies) copy.write(w.reg, w.value);
        ++writes;
    }
    EXPECT_EQ(copies.size(), 5u);
    EXPECT_GT(writes, 5000u);
    EXPECT_EQ(chip.samples(), at);
}

// The game's sound: ten minutes of a game that plays itself, to a WAV with
// the default emulator and with Nuked, the same to the byte; every effect
// is heard in it. bench/opl_game_wav.sh plays the same for more seeds.
class Opl2GameTest : public ::testing::TestWithParam<int> {};

TEST_P(Opl2GameTest, TenMinutesOfAGameAreTheSameWavAsNukeds) {
    test::TempDir dir;
    const std::string seed = std::to_string(GetParam());
    const std::vector<std::string> game = {"--headless", "--autoplay", "--seed", seed, "--refreshes", "42052"};
    auto run = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = game;
        args.insert(args.end(), extra.begin(), extra.end());
        const test::RunResult r = test::runRetraceBinary(args);
        ASSERT_EQ(r.status, 0) << r.err;
    };
    run({"--wav", dir.file("own.wav"), "--opl-log", dir.file("log.txt")});
    run({"--opl", "nuked", "--wav", dir.file("nuked.wav")});
    const std::string own = test::readFile(dir.file("own.wav")), nuked = test::readFile(dir.file("nuked.wav"));
    EXPECT_EQ(own.size(), nuked.size());
    EXPECT_GT(own.size(), 59'000'000u);
    EXPECT_TRUE(own == nuked) << "the WAVs differ";

    // Each effect keys its voice on in its block: (voice, block).
    const std::map<std::pair<int, int>, const char*> effects = {
        {{1, 1}, "the march"},       {{2, 5}, "the shot"},          {{3, 6}, "an alien destroyed"},
        {{4, 5}, "the ship flying"}, {{4, 4}, "the ship's points"}, {{5, 1}, "the cannon destroyed"}};
    std::map<std::pair<int, int>, int> heard;
    for (const std::string& line : test::readLines(dir.file("log.txt"))) {
        std::istringstream in(line);
        long refresh = 0;
        unsigned reg = 0, value = 0;
        in >> refresh >> std::hex >> reg >> value;
        if (reg >= 0xb0 && reg <= 0xb8 && (value & 0x20)) ++heard[{int(reg) - 0xaf, int(value >> 2) & 7}];
    }
    for (const auto& [key, name] : effects) EXPECT_GT(heard[key], 0) << name << " is never heard";
}

INSTANTIATE_TEST_SUITE_P(Seeds, Opl2GameTest, ::testing::Values(3, 11, 2024));

}  // namespace
}  // namespace retrace
