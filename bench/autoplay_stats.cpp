// SPDX-License-Identifier: GPL-2.0-or-later
// The autopilot's statistics: plays GAMES games headless (seed SEED, one
// program run, as --headless --autoplay would) and prints what happened.
//
//   autoplay_stats [GAMES [SEED]]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "game/game.hpp"
#include "game/program.hpp"
#include "host/headless/headless_host.hpp"
#include "tools/autoplay.hpp"

// Everything is wired up before the machine starts. From then on the refresh observer steers the
// session from inside runProgram, and the report is printed once that call returns.
int main(int argc, char** argv) {
    using namespace retrace;
    int games = argc > 1 ? std::atoi(argv[1]) : 100;
    std::uint32_t seed = argc > 2 ? std::uint32_t(std::strtoul(argv[2], nullptr, 10)) : 1;
    // atoi gives 0 for text that is not a number, so "autoplay_stats ten" ends here with the usage
    // line, just as 0 or a negative count does.
    if (games < 1) {
        std::fprintf(stderr, "usage: autoplay_stats [GAMES [SEED]]\n");
        return 2;
    }
    MachineConfig config;
    config.seed = seed;
    Machine machine(config);
    HeadlessHost host;
    machine.attachHost(&host);
    Game game(machine);
    Autopilot pilot(game, machine);
    PlayTally tally;
    // The lambda holds pilot, tally, game and games by reference, so they have to stay alive until
    // runProgram returns. The pilot acts first, then the tally looks at the state of the same
    // refresh.
    machine.addRefreshObserver([&](std::int64_t refresh) {
        pilot.onRefresh(refresh);
        tally.observe(game.s);
        // With >= the request is repeated if another refresh arrives before the program has
        // stopped.
        if (tally.gamesFinished >= games) machine.requestEnd();
    });
    auto start = std::chrono::steady_clock::now();
    machine.start();
    runProgram(game);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Hours of play come from the refresh count, the seconds from the wall clock.
    std::printf(
        "autoplay: %d games (seed %u) in %lld refreshes (%.1f h of play, %.1f s): waves cleared %d, ships hit %d, "
        "extra lives %d, cannons lost %d, games lost by bombs %d, by landing %d; best score %d, highest wave %d\n",
        tally.gamesFinished, unsigned(seed), (long long)machine.refresh(), machine.refresh() / REFRESH_RATE / 3600.0,
        seconds, tally.wavesCleared, tally.shipsHit, tally.extraLives, tally.cannonsLost, tally.lostToBombs,
        tally.lostToLanding, int(tally.bestScore), tally.highestWave);
    return 0;
}
