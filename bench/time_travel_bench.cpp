// SPDX-License-Identifier: GPL-2.0-or-later
// The time line's costs: a keyframe's bytes (in memory and in a state file)
// and the CPU to take one, and the memory that the rewind window holds
// after a minute and more of autopilot play.
#include <benchmark/benchmark.h>

#include "game/program.hpp"
#include "host/headless/headless_host.hpp"
#include "machine/opl/opl_device.hpp"
#include "machine/opl/own_chip.hpp"
#include "session/session.hpp"
#include "session/timeline.hpp"

namespace retrace {
namespace {

std::size_t bytesInMemory(const Keyframe& k) {
    std::size_t bytes = sizeof k + k.sound.capacity();
    for (const BlockStore* s :
         {&k.game.sprites.cannonImage, &k.game.sprites.cannonWreckImages, &k.game.sprites.alienImages,
          &k.game.sprites.alienLowImages, &k.game.sprites.bombImages, &k.game.sprites.alienBlastImages,
          &k.game.sprites.shipImage, &k.game.sprites.shieldImage, &k.game.sprites.fontGlyphs})
        bytes += s->storeWords.capacity() * sizeof(std::uint16_t);
    return bytes;
}

// The sound device with our own chip, as the time line takes it.
struct DeviceTravel final : TravelSound {
    explicit DeviceTravel(OplDevice& d) : device(d) {}
    std::string state() const override { return deviceStateBytes(device.state()); }
    bool restore(std::string_view bytes) override {
        auto s = deviceStateOf(bytes);
        return s && device.restore(*s);
    }
    void setHeard(bool heard) override { device.setHeard(heard); }
    OplDevice& device;
};

// A headless autopilot run of `refreshes` refreshes with its sound, its
// time line kept.
struct Played {
    explicit Played(std::int64_t refreshes, std::int64_t keepSeconds = 60)
        : session(setup(refreshes, keepSeconds)), device(session.machine(), makeOwnChip()), travel(device) {
        device.attachToPorts();
        session.machine().addEarlyRefreshObserver([this](std::int64_t) { device.renderToNow(); });
        SessionParts parts;
        parts.sound = &travel;
        session.play(host, std::move(parts), runProgram);
    }
    static SessionSetup setup(std::int64_t refreshes, std::int64_t keepSeconds) {
        SessionSetup s;
        s.machine.seed = 4;
        s.machine.refreshLimit = refreshes;
        s.autoplay = true;
        s.rewindRefreshes = keepSeconds * 70;
        return s;
    }
    HeadlessHost host;
    Session session;
    OplDevice device;
    DeviceTravel travel;
};

void BM_TakeKeyframe(benchmark::State& state) {
    Played p(3000);
    Machine& m = p.session.machine();
    Game& g = p.session.game();
    Keyframe k;
    for (auto _ : state) {
        k.refresh = m.refresh();
        k.machine = m.state();
        k.game = g.snapshot();
        k.sound = p.travel.state();
        benchmark::DoNotOptimize(k);
    }
    state.counters["bytes_in_memory"] = double(bytesInMemory(k));
    state.counters["bytes_in_a_state_file"] = double(keyframeBytes(k).size());
}
BENCHMARK(BM_TakeKeyframe);

// What 60 s of rewind holds after 10 minutes of play: the keyframes in the
// window (and refresh 0's), and the log of the whole run.
void BM_RewindWindowMemory(benchmark::State& state) {
    std::size_t bytes = 0, frames = 0, events = 0;
    for (auto _ : state) {
        Played p(10 * 60 * 70);
        const Timeline& t = *p.session.timeline();
        bytes = t.events().capacity() * sizeof(ScriptEvent);
        for (const auto& k : t.keyframes()) bytes += bytesInMemory(k);
        frames = t.keyframes().size();
        events = t.events().size();
    }
    state.counters["bytes"] = double(bytes);
    state.counters["keyframes"] = double(frames);
    state.counters["events"] = double(events);
}
BENCHMARK(BM_RewindWindowMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace retrace
