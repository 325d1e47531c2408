// SPDX-License-Identifier: GPL-2.0-or-later
// The cost of the captures that run at every refresh: a trace line of the
// whole scalar state, and a full state document.
#include <benchmark/benchmark.h>

#include "capture/trace.hpp"

namespace retrace {
namespace {

GameState busyState() {
    GameState s;
    s.score = 1230;
    s.lives = 3;
    s.wave = 2;
    s.cannonX = 120;
    s.cannonY = 183;
    s.marchNoteOn = -1;
    for (int i = 1; i <= ALIEN_COUNT; ++i) {
        s.alienX[i] = std::int16_t(50 + i);
        s.alienY[i] = std::int16_t(100 - i);
        s.alienAlive[i] = -1;
    }
    return s;
}

void BM_TraceLine(benchmark::State& state) {
    GameState s = busyState();
    std::int64_t refresh = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string line = traceLine(refresh++, s);
        bytes += line.size();
        benchmark::DoNotOptimize(line);
    }
    state.SetBytesProcessed(std::int64_t(bytes));
}
BENCHMARK(BM_TraceLine);

void BM_StateDocument(benchmark::State& state) {
    GameState s = busyState();
    for (auto _ : state) benchmark::DoNotOptimize(stateDocument(7, s));
}
BENCHMARK(BM_StateDocument);

}  // namespace
}  // namespace retrace
