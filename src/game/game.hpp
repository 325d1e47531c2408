// SPDX-License-Identifier: GPL-2.0-or-later
// The game context: one per run, holding the machine it runs on, its
// constants, its state, its sprites, its pattern stream and its FM driver.
// Every procedure of the game takes it, so a test can build a fresh one.
#pragma once

#include "game/constants.hpp"
#include "game/state.hpp"
#include "graphics/sprites.hpp"
#include "machine/machine.hpp"
#include "sound/fm_driver.hpp"

namespace retrace {

struct Game {
    explicit Game(Machine& m) : machine(m), fm(m) {}
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    Machine& machine;
    GameConstants k;
    GameState s;
    SpriteBank sprites;
    PatternStream patterns;
    FmDriver fm;
};

}  // namespace retrace
