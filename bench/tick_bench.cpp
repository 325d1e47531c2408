// SPDX-License-Identifier: GPL-2.0-or-later
// One tick of the frame loop in a busy mid-wave state (the formation
// marching, bombs falling, the shot and the ship in flight), and the
// autopilot's decision for one refresh of it.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>

#include "game/attract.hpp"
#include "game/game.hpp"
#include "game/program.hpp"
#include "game/waves.hpp"
#include "host/headless/headless_host.hpp"
#include "tools/autoplay.hpp"

namespace retrace {
namespace {

// A game played by the autopilot until the first wave is busy.
struct MidWave {
    MidWave() : machine(config()), game(machine), pilot(game, machine) {
        machine.attachHost(&host);
        machine.addRefreshObserver([this](std::int64_t r) {
            if (piloting) pilot.onRefresh(r);
        });
        machine.start();
        startUp(game);
        startGame(game);
        setUpWave(game);
        // Play on until a moment with a shot and several bombs in flight (and
        // the ship too, if it comes within the first 100 000 ticks).
        for (long tick = 0;; ++tick) {
            runTick(game);
            const GameState& s = game.s;
            if (s.shotActive && s.bombsActive >= 4 && !s.cannonHit && s.aliensLeft > 25 &&
                (s.shipActive || tick > 100'000))
                break;
            if (s.waveCleared) {  // on to the next wave, as the wave loop goes
                game.s.wave = std::int16_t(s.wave < 6 ? s.wave + 1 : 6);
                game.s.waveCleared = 0;
                setUpWave(game);
            }
            if (s.gameOver) {
                startGame(game);
                setUpWave(game);
            }
        }
        piloting = false;
        saved = game.s;
        std::memcpy(screen.data(), machine.screen(), screen.size());
        keys = machine.keyboard().shiftState();
    }
    void restore() {
        game.s = saved;
        std::memcpy(machine.screen(), screen.data(), screen.size());
        machine.keyboard().setShiftState(keys);
    }
    static MachineConfig config() {
        MachineConfig c;
        c.seed = 3;
        return c;
    }
    Machine machine;
    HeadlessHost host;
    Game game;
    Autopilot pilot;
    bool piloting = true;
    GameState saved;
    std::array<std::uint8_t, SCREEN_BYTES> screen{};
    std::uint8_t keys = 0;
};

MidWave& midWave() {
    static MidWave m;
    return m;
}

void BM_RunTickMidWave(benchmark::State& state) {
    MidWave& m = midWave();
    m.restore();
    int ticks = 0;
    for (auto _ : state) {
        runTick(m.game);
        // Back to the same busy moment every 64 ticks, off the clock.
        if (++ticks == 64) {
            state.PauseTiming();
            m.restore();
            ticks = 0;
            state.ResumeTiming();
        }
    }
    state.counters["aliens"] = m.saved.aliensLeft;
    state.counters["bombs"] = m.saved.bombsActive;
    state.counters["wave"] = m.saved.wave;
}
BENCHMARK(BM_RunTickMidWave);

void BM_AutopilotDecision(benchmark::State& state) {
    MidWave& m = midWave();
    m.restore();
    for (auto _ : state) m.pilot.onRefresh(m.machine.refresh());
    benchmark::DoNotOptimize(m.machine.keyboard().shiftState());
}
BENCHMARK(BM_AutopilotDecision);

}  // namespace
}  // namespace retrace
