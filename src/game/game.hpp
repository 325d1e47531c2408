// SPDX-License-Identifier: GPL-2.0-or-later
// The game context: one per run, holding the machine it runs on, its
// constants, its state, its sprites, its pattern stream and its FM driver.
// Every procedure of the game takes it, so a test can build a fresh one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/constants.hpp"
#include "game/state.hpp"
#include "graphics/sprites.hpp"
#include "machine/machine.hpp"
#include "sound/fm_driver.hpp"

namespace retrace {

// Where the program stands when it waits for the retrace at a point that
// it can be resumed at (resumeProgram in program.hpp): there everything it
// will do next follows from the game context alone. Anywhere else (between
// those waits, in a timed pause) it is Running.
enum class ProgramPoint : std::uint8_t {
    Start,    // refresh 0, before the program begins
    Running,  // between the points below
    Attract,  // the attract screen's wait before "GAME OVER" shows
    Tick,     // the wait at the head of a tick of play
};

// Everything of the game context that decides what comes next, as one value.
struct GameSnapshot {
    GameConstants k;
    GameState s;
    SpriteBank sprites;
    std::size_t patternPosition = 0;
    ProgramPoint position = ProgramPoint::Start;
    std::int32_t startingHighScore = 0;
};

struct Game {
    explicit Game(Machine& m) : machine(m), fm(m) {}
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    Machine& machine;
    GameConstants k;
    GameState s;
    SpriteBank sprites;
    PatternStream patterns;
    FmDriver fm;  // keeps nothing: the chip's registers are its state
    ProgramPoint position = ProgramPoint::Start;
    // The high score the main loop starts from: the best score kept between
    // runs, in a run that keeps one; else 0.
    std::int32_t startingHighScore = 0;

    GameSnapshot snapshot() const { return {k, s, sprites, patterns.position(), position, startingHighScore}; }
    void restore(const GameSnapshot& snapshot) {
        k = snapshot.k;
        s = snapshot.s;
        sprites = snapshot.sprites;
        patterns.setPosition(snapshot.patternPosition);
        position = snapshot.position;
        startingHighScore = snapshot.startingHighScore;
    }
};

}  // namespace retrace
