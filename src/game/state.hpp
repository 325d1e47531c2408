// SPDX-License-Identifier: GPL-2.0-or-later
// The whole state of the running program, in one record. Every field is 0
// when the program starts. Numbers are 16-bit and wrap; flags are −1 or 0.
// Per-object arrays are indexed from 1 (index 0 is never set and reads 0);
// the start-up tables from 0.
//
// score and highScore are held in 32 bits: a 16-bit score would turn negative
// past 32 767 and break the readout and the high score.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace retrace {

// The formation: 5 rows of 11. Alien i stands in row (i − 1) / 11, counted
// from the bottom, and column (i − 1) % 11, counted from the left.
constexpr int FORMATION_ROWS = 5;
constexpr int FORMATION_COLUMNS = 11;
constexpr int ALIEN_COUNT = FORMATION_ROWS * FORMATION_COLUMNS;
constexpr int alienIndex(int row, int column) { return FORMATION_COLUMNS * row + column + 1; }
constexpr int BOMB_SLOTS = 20;
// Entries of each erosion splash table.
constexpr int SPLASH_ENTRIES = 256;

struct GameState {
    // Tables filled at start-up.
    std::array<std::int16_t, SPLASH_ENTRIES> splashDx{};
    std::array<std::int16_t, SPLASH_ENTRIES> splashDy{};
    std::array<std::int16_t, 4> marchNotes{};

    // The program and the game.
    std::int16_t timingBarOn = 0;
    std::int16_t quitRequested = 0;
    std::int32_t score = 0;
    std::int32_t highScore = 0;
    std::int16_t lives = 0;
    std::int16_t wave = 0;
    std::int16_t gameOver = 0;
    std::int16_t bombLimit = 0;
    std::int16_t bombThreshold = 0;
    std::int16_t splashCursor = 0;

    // The formation and its march.
    std::array<std::int16_t, ALIEN_COUNT + 1> alienX{};
    std::array<std::int16_t, ALIEN_COUNT + 1> alienY{};
    std::array<std::int16_t, ALIEN_COUNT + 1> alienAlive{};
    std::int16_t aliensLeft = 0;
    std::int16_t marchIndex = 0;
    std::int16_t marchFrame = 0;
    std::int16_t marchStepX = 0;
    std::int16_t marchState = 0;
    std::int16_t marchNoteIndex = 0;
    std::int16_t marchNoteTicks = 0;
    std::int16_t marchNoteTimer = 0;
    std::int16_t marchNoteOn = 0;

    // The cannon and its shot.
    std::int16_t cannonX = 0;
    std::int16_t cannonY = 0;
    std::int16_t shiftState = 0;
    std::int16_t fireReady = 0;
    std::int16_t cannonHit = 0;
    std::int16_t cannonHitTicks = 0;
    std::int16_t shotActive = 0;
    std::int16_t shotX = 0;
    std::int16_t shotY = 0;
    std::int16_t shotSoundOn = 0;
    std::int16_t shotSoundTimer = 0;

    // Bombs.
    std::array<std::int16_t, BOMB_SLOTS + 1> bombX{};
    std::array<std::int16_t, BOMB_SLOTS + 1> bombY{};
    std::array<std::int16_t, BOMB_SLOTS + 1> bombActive{};
    std::array<std::int16_t, BOMB_SLOTS + 1> bombKind{};
    std::int16_t bombsActive = 0;

    // The mystery ship.
    std::int16_t shipActive = 0;
    std::int16_t shipX = 0;
    std::int16_t shipStepX = 0;
    std::int16_t shipMoveTimer = 0;
    std::int16_t shipNote = 0;
    std::int16_t shipExploding = 0;
    std::int16_t shipExplosionTimer = 0;
    std::int16_t shipPoints = 0;
    std::int16_t shipClock = 0;
    std::int16_t shotsFired = 0;
    std::int16_t shipsLaunched = 0;

    // Explosions and the end of a wave.
    std::int16_t alienExplosionTimer = 0;
    std::int16_t alienExplosionX = 0;
    std::int16_t alienExplosionY = 0;
    std::int16_t waveClearing = 0;
    std::int16_t clearDelay = 0;
    std::int16_t waveCleared = 0;
};

// Calls visit(name, field) for every scalar field, in the record's order.
// The traces, the state dumps and the page's trace see the record only
// through these two lists; the check below keeps them whole.
template <class State, class Visitor>
constexpr void visitScalarFields(State& s, Visitor&& visit) {
    visit("timingBarOn", s.timingBarOn);
    visit("quitRequested", s.quitRequested);
    visit("score", s.score);
    visit("highScore", s.highScore);
    visit("lives", s.lives);
    visit("wave", s.wave);
    visit("gameOver", s.gameOver);
    visit("bombLimit", s.bombLimit);
    visit("bombThreshold", s.bombThreshold);
    visit("splashCursor", s.splashCursor);
    visit("aliensLeft", s.aliensLeft);
    visit("marchIndex", s.marchIndex);
    visit("marchFrame", s.marchFrame);
    visit("marchStepX", s.marchStepX);
    visit("marchState", s.marchState);
    visit("marchNoteIndex", s.marchNoteIndex);
    visit("marchNoteTicks", s.marchNoteTicks);
    visit("marchNoteTimer", s.marchNoteTimer);
    visit("marchNoteOn", s.marchNoteOn);
    visit("cannonX", s.cannonX);
    visit("cannonY", s.cannonY);
    visit("shiftState", s.shiftState);
    visit("fireReady", s.fireReady);
    visit("cannonHit", s.cannonHit);
    visit("cannonHitTicks", s.cannonHitTicks);
    visit("shotActive", s.shotActive);
    visit("shotX", s.shotX);
    visit("shotY", s.shotY);
    visit("shotSoundOn", s.shotSoundOn);
    visit("shotSoundTimer", s.shotSoundTimer);
    visit("bombsActive", s.bombsActive);
    visit("shipActive", s.shipActive);
    visit("shipX", s.shipX);
    visit("shipStepX", s.shipStepX);
    visit("shipMoveTimer", s.shipMoveTimer);
    visit("shipNote", s.shipNote);
    visit("shipExploding", s.shipExploding);
    visit("shipExplosionTimer", s.shipExplosionTimer);
    visit("shipPoints", s.shipPoints);
    visit("shipClock", s.shipClock);
    visit("shotsFired", s.shotsFired);
    visit("shipsLaunched", s.shipsLaunched);
    visit("alienExplosionTimer", s.alienExplosionTimer);
    visit("alienExplosionX", s.alienExplosionX);
    visit("alienExplosionY", s.alienExplosionY);
    visit("waveClearing", s.waveClearing);
    visit("clearDelay", s.clearDelay);
    visit("waveCleared", s.waveCleared);
}

// Calls visit(name, array) for every array field, in the record's order.
template <class State, class Visitor>
constexpr void visitArrayFields(State& s, Visitor&& visit) {
    visit("splashDx", s.splashDx);
    visit("splashDy", s.splashDy);
    visit("marchNotes", s.marchNotes);
    visit("alienX", s.alienX);
    visit("alienY", s.alienY);
    visit("alienAlive", s.alienAlive);
    visit("bombX", s.bombX);
    visit("bombY", s.bombY);
    visit("bombActive", s.bombActive);
    visit("bombKind", s.bombKind);
}

// The compiler checks that the two lists name every field of GameState
// once, each list in the record's order: a field added to the record and not
// to a list, or to a list twice, stops the build.
namespace state_fields {

// Converts to any field's type: counts the fields an aggregate initialiser takes.
struct AnyField {
    template <class T>
    constexpr operator T() const noexcept {
        return T{};
    }
};

template <class T, class... Fields>
constexpr std::size_t fieldCount() {
    if constexpr (requires { T{Fields{}...}; }) return fieldCount<T, Fields..., AnyField>();
    else return sizeof...(Fields) - 1;
}

// Gives field n of a record the value n (an array's first entry n).
struct Numbered {
    int n;
    template <class T>
    constexpr operator T() const noexcept {
        T value{};
        if constexpr (std::is_integral_v<T>) value = T(n);
        else value[0] = typename T::value_type(n);
        return value;
    }
};

constexpr std::size_t FIELD_COUNT = fieldCount<GameState>();

template <std::size_t... N>
constexpr GameState numberedState(std::index_sequence<N...>) {
    return GameState{Numbered{int(N)}...};
}

consteval bool listsNameEveryFieldOnceInOrder() {
    const GameState s = numberedState(std::make_index_sequence<FIELD_COUNT>{});
    std::array<int, FIELD_COUNT> visits{};
    bool inOrder = true;
    auto visit = [&](int& last, int n) {
        inOrder = inOrder && n > last;
        last = n;
        ++visits[std::size_t(n)];
    };
    int lastScalar = -1, lastArray = -1;
    visitScalarFields(s, [&](const char*, const auto& field) { visit(lastScalar, int(field)); });
    visitArrayFields(s, [&](const char*, const auto& array) { visit(lastArray, int(array[0])); });
    for (int count : visits)
        if (count != 1) return false;
    return inOrder;
}

static_assert(listsNameEveryFieldOnceInOrder(),
              "visitScalarFields and visitArrayFields must name every field of GameState once, in its order");

}  // namespace state_fields

}  // namespace retrace
