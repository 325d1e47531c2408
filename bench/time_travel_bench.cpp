// SPDX-License-Identifier: GPL-2.0-or-later
// The time line's costs: a keyframe's bytes (in memory and in a state file)
// and the CPU to take one, the memory that the rewind window holds after a
// minute and more of autopilot play, and a replay of an hour watched: the
// time of a seek back, on and to its start, and the keyframes it holds.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>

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

// A host that asks for a seek at the n-th refresh it begins and times it
// to the refresh shown next (the seek itself and the re-run it needs).
class SeekingHost final : public Host {
public:
    explicit SeekingHost(Session& session) : session_(session) {}
    void beginRefresh(Machine& machine, std::int64_t) override {
        ++begun_;
        if (auto it = seeks_.find(begun_); it != seeks_.end()) {
            it->second.second = session_.replayEnd() + 1;  // marks it as asked
            session_.askSeek(it->second.first);
            started_ = std::chrono::steady_clock::now();
            timing_ = &it->second;
        }
        if (begun_ == last_) machine.requestEnd();
    }
    void present(const Machine&) override {
        if (!timing_) return;
        timing_->second =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started_).count();
        timing_ = nullptr;
    }
    // At the n-th refresh begun, a seek by so many refreshes; its time in ms.
    std::map<std::int64_t, std::pair<std::int64_t, double>> seeks_;
    std::int64_t last_ = 0;

private:
    Session& session_;
    std::int64_t begun_ = 0;
    std::chrono::steady_clock::time_point started_;
    std::pair<std::int64_t, double>* timing_ = nullptr;
};

void BM_ReplayOfAnHourSeeked(benchmark::State& state) {
    constexpr std::int64_t HOUR = 252'310;
    Played p(HOUR);
    InputScript recording;
    recording.seed = 4;
    recording.events = p.session.timeline()->events();
    std::map<std::int64_t, std::pair<std::int64_t, double>> seeks;
    std::size_t bytes = 0, frames = 0;
    for (auto _ : state) {
        SessionSetup setup;
        setup.machine.seed = 4;
        setup.script = recording;
        setup.replay = true;
        Session watching(std::move(setup));
        SeekingHost host(watching);
        const std::int64_t end = HOUR - 100;
        host.seeks_[end] = {-701, 0};           // ten seconds back, at the hour's end
        host.seeks_[end + 10] = {701, 0};       // ten seconds on
        host.seeks_[end + 20] = {-HOUR, 0};     // to the start
        host.seeks_[end + 30] = {HOUR / 2, 0};  // half an hour on, with nothing kept ahead
        host.last_ = end + 40;
        watching.play(host, {}, runProgram);
        seeks = host.seeks_;
        bytes = 0;
        for (const auto& k : watching.timeline()->keyframes()) bytes += bytesInMemory(k);
        frames = watching.timeline()->keyframes().size();
    }
    auto ms = [&](std::int64_t at) { return seeks[at].second; };
    const std::int64_t end = HOUR - 100;
    state.counters["back_10s_ms"] = ms(end);
    state.counters["on_10s_ms"] = ms(end + 10);
    state.counters["to_start_ms"] = ms(end + 20);
    state.counters["on_half_hour_ms"] = ms(end + 30);
    state.counters["keyframes"] = double(frames);
    state.counters["keyframe_bytes"] = double(bytes);
}
BENCHMARK(BM_ReplayOfAnHourSeeked)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace retrace
