// SPDX-License-Identifier: GPL-2.0-or-later
// The cost of the chip's sound: CPU seconds to render one minute of sound
// on each emulator, from the register writes of a game played headless
// (recorded once, then replayed straight to the chip at the sample of each
// write), and from a random stream that keeps all nine voices sounding
// (renderRandomMinute). One iteration is one minute of sound, so the CPU
// time per iteration is seconds of CPU per minute; "realtime" is how many
// times faster than real time that is.
//
// Build Release and run: build-sound-rel/bench/opl_bench
#include <adplug/nemuopl.h>
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "cli/script.hpp"
#include "cli/script_player.hpp"
#include "game/game.hpp"
#include "game/program.hpp"
#include "host/headless/headless_host.hpp"
#include "machine/opl/opl_chip.hpp"
#include "machine/opl/opl_device.hpp"
#include "support/opl_streams.hpp"

namespace retrace {
namespace {

constexpr std::int64_t MINUTE = 60 * OPL_SAMPLE_RATE;

// A minute of a game: started at once, firing while sweeping left and right.
const std::vector<OplWrite>& gameWrites() {
    static const std::vector<OplWrite> writes = [] {
        std::string text = "seed 1\n20 type s\n";
        for (int r = 60; r < 4300; r += 80)
            text += std::to_string(r) + " hold rshift ctrl\n" + std::to_string(r + 40) + " hold rshift alt\n";
        MachineConfig config;
        config.seed = 1;
        config.refreshLimit = 4300;  // a little over a minute
        Machine machine(config);
        HeadlessHost host;
        machine.attachHost(&host);
        ScriptPlayer player(parseScript(text, "bench"), machine);
        machine.addRefreshObserver([&](std::int64_t r) { player.onRefresh(r); });
        OplDevice device(machine, nullptr);
        struct Recorder : OplWriteSink {
            std::vector<OplWrite> writes;
            void registerWritten(const OplWrite& w) override {
                if (w.sample < MINUTE) writes.push_back(w);
            }
        } recorder;
        device.addWriteSink(&recorder);
        device.attachToPorts();
        Game game(machine);
        machine.start();
        runProgram(game);
        return recorder.writes;
    }();
    return writes;
}

// A minute of random writes with all nine voices busy (instruments,
// notes, levels and feedback changed every 1500 samples on average).
const std::vector<OplWrite>& randomWrites() {
    static const std::vector<OplWrite> writes = [] {
        std::vector<OplWrite> list;
        test::RandomStream stream(1, test::StreamStyle::NineVoices);
        for (test::StreamWrite w = stream.next(); w.sample < std::uint64_t(MINUTE); w = stream.next())
            list.push_back({0, 0, std::int64_t(w.sample), w.reg, w.value});
        return list;
    }();
    return writes;
}

void render(benchmark::State& state, OplEmulator emulator, const std::vector<OplWrite>& writes) {
    std::vector<std::int16_t> buffer(MINUTE);
    for (auto _ : state) {
        auto chip = makeOplChip(emulator);
        std::int64_t at = 0;
        for (const OplWrite& w : writes) {
            chip->generate(buffer.data() + at, std::size_t(w.sample - at));
            at = w.sample;
            chip->write(w.reg, w.value);
        }
        chip->generate(buffer.data() + at, std::size_t(MINUTE - at));
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["writes"] = double(writes.size());
    state.counters["realtime"] = benchmark::Counter(60.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}

void renderMinute(benchmark::State& state, OplEmulator emulator) { render(state, emulator, gameWrites()); }
void renderRandomMinute(benchmark::State& state, OplEmulator emulator) { render(state, emulator, randomWrites()); }

// For comparison: Nuked through AdPlug's CNemuopl (stereo, a resampler, and
// a write queue that spaces writes two samples apart).
void renderMinuteThroughCNemuopl(benchmark::State& state) {
    const auto& writes = gameWrites();
    std::vector<short> buffer(2 * MINUTE);
    for (auto _ : state) {
        CNemuopl opl{int(OPL_SAMPLE_RATE)};
        std::int64_t at = 0;
        for (const OplWrite& w : writes) {
            if (w.sample > at) opl.update(buffer.data() + 2 * at, int(w.sample - at));
            at = w.sample;
            opl.write(w.reg, w.value);
        }
        opl.update(buffer.data() + 2 * at, int(MINUTE - at));
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["realtime"] = benchmark::Counter(60.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(renderMinute, own, OplEmulator::Own)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(renderMinute, nuked, OplEmulator::Nuked)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(renderMinute, dosbox, OplEmulator::Dosbox)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(renderMinute, mame, OplEmulator::Mame)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(renderRandomMinute, own, OplEmulator::Own)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(renderRandomMinute, nuked, OplEmulator::Nuked)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(renderRandomMinute, dosbox, OplEmulator::Dosbox)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(renderRandomMinute, mame, OplEmulator::Mame)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(renderMinuteThroughCNemuopl)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
}  // namespace retrace
