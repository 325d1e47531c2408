// SPDX-License-Identifier: GPL-2.0-or-later
// The OPL2 device on the port bus and the emulators behind it: tones at the
// pitch of their F-number and block, release after key-off, each write heard
// from its own sample, and a sample count that never drifts.
#include <gtest/gtest.h>

#include "machine/opl/opl_device.hpp"
#include "sound/fm_driver.hpp"
#include "support/sound_support.hpp"

namespace retrace {
namespace {

class OplDeviceTest : public ::testing::TestWithParam<OplEmulator> {
protected:
    explicit OplDeviceTest(std::optional<OplEmulator> emulator)
        : device(machine, emulator ? makeOplChip(*emulator) : nullptr), fm(machine) {
        device.attachToPorts();
        device.addSampleSink(&collector);
        machine.addRefreshObserver([this](std::int64_t) { device.renderToNow(); });
        machine.start();
    }
    OplDeviceTest() : OplDeviceTest(GetParam()) {}

    void refreshes(int n) {
        for (int i = 0; i < n; ++i) machine.waitRetrace();
    }
    // The game's timbre on voice 1: a plain sine (modulator silent).
    void plainVoice() {
        fm.resetFm();
        fm.setupVoice(1);
    }
    const std::vector<std::int16_t>& samples() const { return collector.samples; }

    Machine machine;
    OplDevice device;
    FmDriver fm;
    test::SampleCollector collector;
};

TEST_P(OplDeviceTest, ToneMatchesFNumberAndBlock) {
    struct Case {
        int block, fnumber;
    } cases[] = {{1, 686}, {4, 686}, {5, 300}, {6, 1000}};
    plainVoice();
    for (const Case& c : cases) {
        fm.noteOn(1, std::int16_t(c.block), std::int16_t(c.fnumber));
        std::size_t from = samples().size() + 2000;  // past the change of pitch
        refreshes(71);
        double expected = c.fnumber * double(OPL_SAMPLE_RATE) / double(1 << (20 - c.block));
        double measured = test::zeroCrossingFrequency(samples(), from, samples().size());
        EXPECT_NEAR(measured, expected, expected * 0.003) << "block " << c.block << ", F " << c.fnumber;
        EXPECT_GT(test::rms(samples(), from, samples().size()), 1000);
    }
}

TEST_P(OplDeviceTest, NoteOffDiesAway) {
    plainVoice();
    fm.noteOn(1, 4, 686);
    refreshes(35);
    double held = test::rms(samples(), samples().size() - 4000, samples().size());
    fm.noteOff(1);
    std::size_t off = samples().size();
    refreshes(10);
    double releasing = test::rms(samples(), off + 500, samples().size());
    refreshes(120);
    double after = test::rms(samples(), samples().size() - 4000, samples().size());
    EXPECT_GT(held, 1000);
    EXPECT_LT(releasing, held);
    EXPECT_GT(releasing, held / 100) << "release rate 7 fades, it does not cut";
    EXPECT_LT(after, 4) << "silent two seconds after the key-off";
}

// A write made between refreshes (the clock is polled, so the time moves on
// a millisecond each time) is heard from the sample due at its time, exactly
// as if the chip had been stopped there and written.
TEST_P(OplDeviceTest, WriteTakesEffectAtItsOwnSample) {
    plainVoice();
    refreshes(3);
    for (int i = 0; i < 5; ++i) machine.clockSeconds();
    const std::int64_t at = oplSamplesAt(machine.now());
    fm.noteOn(1, 4, 686);
    refreshes(3);

    // The same writes, straight to a fresh chip.
    auto chip = makeOplChip(GetParam());
    test::PortRecorder writes;
    Machine scratch;
    scratch.ports().attach(FM_ADDRESS_PORT, &writes);
    scratch.ports().attach(FM_DATA_PORT, &writes);
    FmDriver recordFm(scratch);
    recordFm.resetFm();
    recordFm.setupVoice(1);
    std::vector<std::int16_t> reference(samples().size());
    for (auto [reg, value] : writes.registerWrites()) chip->write(reg, value);
    chip->generate(reference.data(), std::size_t(at));
    chip->write(0xA0, 0xAE);
    chip->write(0xB0, 0x32);
    chip->generate(reference.data() + at, reference.size() - std::size_t(at));
    EXPECT_EQ(samples(), reference);
    EXPECT_LT(test::rms(samples(), 0, std::size_t(at)), 4);
    EXPECT_GT(test::rms(samples(), std::size_t(at), std::size_t(at) + 2000), 1000);
}

INSTANTIATE_TEST_SUITE_P(Emulators, OplDeviceTest,
                         ::testing::Values(OplEmulator::Own, OplEmulator::Nuked, OplEmulator::Dosbox,
                                           OplEmulator::Mame),
                         [](const auto& info) { return std::string(oplEmulatorName(info.param)); });

// A thousand seconds of refreshes: every block follows the last, a refresh
// brings 709 or 710 samples, and the total is exactly what is due.
TEST(OplDeviceTiming, SamplesPerRefreshAddUpWithoutDrift) {
    Machine machine;
    OplDevice device(machine, makeOplChip(OplEmulator::Mame));
    test::SampleCollector collector;
    device.addSampleSink(&collector);
    device.attachToPorts();
    machine.addRefreshObserver([&](std::int64_t) { device.renderToNow(); });
    machine.start();
    const int refreshes = 70086;
    for (int i = 0; i < refreshes; ++i) machine.waitRetrace();
    EXPECT_TRUE(collector.contiguous);
    const std::int64_t due = oplSamplesAt(refreshes * DOTS_PER_REFRESH);
    EXPECT_EQ(due, 49'715'785);  // 70 086 refreshes are 999.9957 s
    EXPECT_EQ(std::int64_t(collector.samples.size()), due);
    EXPECT_EQ(device.samplesRendered(), due);
    for (std::size_t i = 1; i < collector.blockSizes.size(); ++i) {
        ASSERT_TRUE(collector.blockSizes[i] == 709 || collector.blockSizes[i] == 710) << "refresh " << i;
    }
}

TEST(OplDeviceTiming, StatusReadsZeroAndWritesReachTheSinksWithoutAChip) {
    Machine machine;
    OplDevice device(machine, nullptr);
    struct Sink : OplWriteSink {
        std::vector<OplWrite> writes;
        void registerWritten(const OplWrite& w) override { writes.push_back(w); }
    } sink;
    device.addWriteSink(&sink);
    device.attachToPorts();
    machine.start();
    machine.waitRetrace();
    machine.clockSeconds();
    machine.outPort(0x388, 0xB3);
    EXPECT_EQ(machine.inPort(0x388), 0);
    machine.outPort(0x389, 0x2A);
    ASSERT_EQ(sink.writes.size(), 1u);
    EXPECT_EQ(sink.writes[0].reg, 0xB3);
    EXPECT_EQ(sink.writes[0].value, 0x2A);
    EXPECT_EQ(sink.writes[0].refresh, 1);
    EXPECT_EQ(sink.writes[0].time, DOTS_PER_REFRESH + DOTS_PER_MS);
    EXPECT_EQ(device.samplesRendered(), oplSamplesAt(DOTS_PER_REFRESH + DOTS_PER_MS));
}

}  // namespace
}  // namespace retrace

namespace retrace {
namespace {

// The sample count is exact for every time the longest accepted run reaches
// (--refreshes up to 10^10), where t × 49 716 no longer fits in 64 bits.
TEST(OplSamples, CountedExactlyToTheLongestRun) {
    const Dots longest = Dots(10'000'000'000) * DOTS_PER_REFRESH;
    for (Dots t : {Dots(0), Dots(1), DOTS_PER_SECOND - 1, DOTS_PER_SECOND, 3 * DOTS_PER_REFRESH - 1,
                   Dots(520'000'000) * DOTS_PER_REFRESH + 12'345, longest - 1, longest}) {
        const auto exact = static_cast<std::int64_t>(static_cast<__int128>(t) * OPL_SAMPLE_RATE / DOTS_PER_SECOND);
        EXPECT_EQ(oplSamplesAt(t), exact) << t;
    }
}

}  // namespace
}  // namespace retrace
