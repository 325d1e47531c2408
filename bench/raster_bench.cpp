// SPDX-License-Identifier: GPL-2.0-or-later
// The raster operations that every tick runs many times: putting a sprite,
// filling a box (every erase) and reading a pixel back (every collision).
#include <benchmark/benchmark.h>

#include <memory>

#include "game/game.hpp"
#include "game/program.hpp"
#include "graphics/raster.hpp"
#include "host/headless/headless_host.hpp"

namespace retrace {
namespace {

// A machine and game after the whole start-up: every sprite built.
struct Started {
    // The host is attached before the machine starts, and startUp needs the started machine to
    // build the sprites that the benchmarks draw.
    Started() : machine(config()), game(machine) {
        machine.attachHost(&host);
        machine.start();
        startUp(game);
    }
    static MachineConfig config() {
        MachineConfig c;
        c.seed = 1;
        return c;
    }
    // Members are constructed in the order declared here, and game takes the machine in its
    // constructor, so machine has to stay above it.
    Machine machine;
    HeadlessHost host;
    Game game;
};

// Built on the first call and then shared. The benchmarks call this ahead of their timed loops, so
// the start-up is not measured, but each one draws on or reads the screen as the earlier ones left
// it.
Started& started() {
    static Started s;
    return s;
}

void BM_PutBlockAlien(benchmark::State& state) {
    Game& g = started().game;
    std::int16_t x = 65;
    for (auto _ : state) {
        putBlock(g.machine, x, 103, g.sprites.alienImages, 0);
        // Steps through 11 columns, 65, 81 and so on up to 225, then starts again at 65.
        x = std::int16_t(x == 225 ? 65 : x + 16);
    }
    // Reading one drawn pixel after the loop keeps the screen writes observable without adding to
    // the timed work.
    benchmark::DoNotOptimize(g.machine.screen()[103 * SCREEN_WIDTH + 65]);
}
BENCHMARK(BM_PutBlockAlien);

void BM_PutBlockShield(benchmark::State& state) {
    Game& g = started().game;
    for (auto _ : state) putBlock(g.machine, 119, 156, g.sprites.shieldImage, 0);
    benchmark::DoNotOptimize(g.machine.screen()[156 * SCREEN_WIDTH + 119]);
}
BENCHMARK(BM_PutBlockShield);

void BM_FillBoxAlien(benchmark::State& state) {
    Game& g = started().game;
    // After the first pass the box already holds the background colour, so this times refilling,
    // whatever was there before.
    for (auto _ : state) fillBox(g.machine, 65, 103, 76, 110, g.k.COLOR_BACKGROUND);
    benchmark::DoNotOptimize(g.machine.screen()[103 * SCREEN_WIDTH + 65]);
}
BENCHMARK(BM_FillBoxAlien);

void BM_FillBoxBomb(benchmark::State& state) {
    Game& g = started().game;
    for (auto _ : state) fillBox(g.machine, 100, 150, 102, 154, g.k.COLOR_BACKGROUND);
    benchmark::DoNotOptimize(g.machine.screen()[150 * SCREEN_WIDTH + 100]);
}
BENCHMARK(BM_FillBoxBomb);

void BM_FillBoxScreen(benchmark::State& state) {
    Game& g = started().game;
    for (auto _ : state) fillBox(g.machine, 0, 0, 319, 199, g.k.COLOR_BACKGROUND);
    benchmark::DoNotOptimize(g.machine.screen()[0]);
}
BENCHMARK(BM_FillBoxScreen);

void BM_ReadPixel(benchmark::State& state) {
    Game& g = started().game;
    std::int16_t x = 32, y = 28;
    int sum = 0;
    for (auto _ : state) {
        sum += readPixel(g.machine, x, y);
        // x runs over 256 values and y over 171, each wrapping on its own. The two counts share no
        // factor, so the diagonal walk visits all 43776 pairs before it repeats.
        x = std::int16_t(x == 287 ? 32 : x + 1);
        y = std::int16_t(y == 198 ? 28 : y + 1);
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_ReadPixel);

}  // namespace
}  // namespace retrace
