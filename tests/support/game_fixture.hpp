// A fresh machine on the headless host with a game context on it, for tests
// that need a running machine.
#pragma once

#include <memory>

#include "game/game.hpp"
#include "game/program.hpp"
#include "machine/headless/headless_host.hpp"

namespace retrace::test {

struct TestGame {
    explicit TestGame(MachineConfig config = defaultConfig()) : machine(config), game(machine) {
        machine.attachHost(&host);
        machine.start();
    }
    // Seed 1 and the headless default clock, so every run is the same.
    static MachineConfig defaultConfig() {
        MachineConfig config;
        config.seed = 1;
        return config;
    }

    Machine machine;
    HeadlessHost host;
    Game game;
};

// A machine and game that have been through the whole start-up.
inline std::unique_ptr<TestGame> startedGame(MachineConfig config = TestGame::defaultConfig()) {
    auto t = std::make_unique<TestGame>(config);
    startUp(t->game);
    return t;
}

}  // namespace retrace::test
