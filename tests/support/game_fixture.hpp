// SPDX-License-Identifier: GPL-2.0-or-later
// A fresh machine on the headless host with a game context on it, for tests
// that need a running machine.
#pragma once

#include <functional>
#include <map>
#include <memory>

#include "game/game.hpp"
#include "game/program.hpp"
#include "host/headless/headless_host.hpp"

namespace retrace::test {

struct TestGame {
    explicit TestGame(MachineConfig config = defaultConfig()) : machine(config), game(machine) {
        machine.attachHost(&host);
        machine.addRefreshObserver([this](std::int64_t refresh) {
            auto [first, last] = scheduled.equal_range(refresh);
            for (auto it = first; it != last; ++it) it->second(machine);
        });
        machine.start();
    }
    // Seed 1 and the headless default clock, so every run is the same.
    static MachineConfig defaultConfig() {
        MachineConfig config;
        config.seed = 1;
        return config;
    }

    // Runs an action (typing a key, holding one) as refresh n begins.
    void atRefresh(std::int64_t n, std::function<void(Machine&)> action) { scheduled.emplace(n, std::move(action)); }
    void typeAt(std::int64_t n, KeyCode key) {
        atRefresh(n, [key](Machine& m) { m.keyboard().type(key); });
    }
    void holdAt(std::int64_t n, std::uint8_t shift) {
        atRefresh(n, [shift](Machine& m) { m.keyboard().setShiftState(shift); });
    }

    Machine machine;
    HeadlessHost host;
    Game game;
    std::multimap<std::int64_t, std::function<void(Machine&)>> scheduled;
};

// A machine and game that have been through the whole start-up.
inline std::unique_ptr<TestGame> startedGame(MachineConfig config = TestGame::defaultConfig()) {
    auto t = std::make_unique<TestGame>(config);
    startUp(t->game);
    return t;
}

}  // namespace retrace::test
