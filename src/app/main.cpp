#include <cstdlib>
#include <iostream>
#include <string>

#include "game/game.hpp"
#include "game/program.hpp"
#include "machine/headless/headless_host.hpp"

int main(int argc, char** argv) {
    retrace::MachineConfig config;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--refreshes") config.refreshLimit = std::atoll(argv[i + 1]);
    retrace::Machine machine(config);
    retrace::HeadlessHost host;
    machine.attachHost(&host);
    retrace::Game game(machine);
    machine.start();
    try {
        retrace::runProgram(game);
    } catch (const retrace::FatalError& e) {
        std::cerr << "\n" << e.what() << "\nHit any key to return to system\n";
        return 255;
    }
    return 0;
}
