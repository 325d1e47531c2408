// SPDX-License-Identifier: GPL-2.0-or-later
// The formation's march: one alien moved per tick, the step down at the
// edges, the landing, and the four-note cadence whose tempo follows the
// aliens left.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#include "game/arith.hpp"
#include "game/constants.hpp"
#include "game/state.hpp"

namespace retrace {

struct Game;

// marchState: sideways, sideways with an edge reached in this pass, stepping down.
constexpr std::int16_t MARCH_SIDEWAYS = 0;
constexpr std::int16_t MARCH_EDGE_REACHED = 1;
constexpr std::int16_t MARCH_STEPPING_DOWN = 2;
// An alien's sideways step; a wave starts marching right.
constexpr std::int16_t MARCH_STEP_X = 2;
// The march's note length in ticks while more than 11 aliens are left.
constexpr std::int16_t FULL_NOTE_TICKS = 12;

// The edges at which the formation turns: an alien whose x becomes at most
// the left edge, the cannon's leftmost x less an alien's width (38), or at
// least the right edge, the cannon's rightmost column plus one (270), has
// reached an edge.
inline int marchLeftEdge(const GameConstants& k) { return k.CANNON_MIN_X - k.ALIEN_WIDTH; }
inline int marchRightEdge(const GameConstants& k) { return k.CANNON_MAX_X + k.CANNON_WIDTH; }
inline bool reachesMarchEdge(const GameConstants& k, std::int16_t x) {
    return x <= marchLeftEdge(k) || x >= marchRightEdge(k);
}

// The pass rules below work on any March with the four fields marchIndex,
// marchFrame, marchStepX and marchState: the GameState itself, or a
// MarchPlace, the copy of them that a look ahead moves on its own.
struct MarchPlace {
    std::int16_t marchIndex = 0;
    std::int16_t marchFrame = 0;
    std::int16_t marchStepX = 0;
    std::int16_t marchState = 0;

    static MarchPlace of(const GameState& s) { return {s.marchIndex, s.marchFrame, s.marchStepX, s.marchState}; }
    friend bool operator==(const MarchPlace&, const MarchPlace&) = default;
};

// The end of a pass: the formation changes frame, and an edge reached in the
// pass turns into a step down, a step down into a turn.
template <class March>
void passWrap(March& m) {
    m.marchIndex = 1;
    m.marchFrame = std::int16_t(m.marchFrame ^ 1);
    if (m.marchState == MARCH_EDGE_REACHED) {
        m.marchState = MARCH_STEPPING_DOWN;
    } else if (m.marchState == MARCH_STEPPING_DOWN) {
        m.marchStepX = w16(-m.marchStepX);
        m.marchState = MARCH_SIDEWAYS;
    }
}

// The march looks for the next living alien in one of two forms that give
// the same answers: after(i) is the first living alien after alien i, 0 when
// there is none.
// - LivingFlags reads the state's flags as they stand, one by one: for one look;
// - LivingAliens is a set built from them once: for many looks at a state
//   whose aliens do not change, as in a look ahead.
class LivingFlags {
public:
    explicit LivingFlags(const std::array<std::int16_t, ALIEN_COUNT + 1>& alive) : alive_(alive) {}
    int after(int i) const {
        for (int j = std::max(i, 0) + 1; j <= ALIEN_COUNT; ++j)
            if (alive_[std::size_t(j)]) return j;
        return 0;
    }

private:
    const std::array<std::int16_t, ALIEN_COUNT + 1>& alive_;
};

class LivingAliens {
public:
    explicit LivingAliens(const std::array<std::int16_t, ALIEN_COUNT + 1>& alive) {
        for (int i = 1; i <= ALIEN_COUNT; ++i) bits_ |= std::uint64_t(alive[std::size_t(i)] != 0) << i;
    }
    bool empty() const { return bits_ == 0; }
    int after(int i) const {
        if (i >= ALIEN_COUNT) return 0;
        const std::uint64_t later = i < 0 ? bits_ : bits_ & (~std::uint64_t(0) << (i + 1));
        return later ? std::countr_zero(later) : 0;
    }

private:
    std::uint64_t bits_ = 0;  // bit i: alien i lives
};

// Moves marchIndex on to the next living alien, wrapping the pass after
// alien 55. False when no alien is alive, which the rules never let the
// march see (the last alien's explosion holds the march until the wave is
// clearing): the pass has wrapped and marchIndex is past alien 55.
template <class March, class Living>
bool nextLivingAlien(March& m, const Living& living) {
    int next = living.after(m.marchIndex);
    if (next == 0) {
        passWrap(m);
        next = living.after(0);
        if (next == 0) {
            m.marchIndex = ALIEN_COUNT + 1;
            return false;
        }
    }
    m.marchIndex = std::int16_t(next);
    return true;
}
inline bool nextLivingAlien(GameState& s) { return nextLivingAlien(s, LivingFlags(s.alienAlive)); }

// Moves the next living alien after the one moved last (marchIndex names it
// afterwards): sideways, or down during a step-down pass; a step down past
// the cannon's row less an alien's height lands the formation.
void marchStep(Game& g);
// An alien whose y passes the cannon's row less an alien's height (175) has landed.
bool belowLandingLine(const GameConstants& k, const GameState& s, std::int16_t y);
// True when the alien the march moved last stands past the landing line:
// the loss that is running was begun by the formation landing.
bool formationLanded(const Game& g);
// One tick of the march's four-note bass line.
void marchCadence(Game& g);
// The note length for the aliens left: 12 above 11, else a digit of "6778899AABB".
std::int16_t marchNoteLength(std::int16_t aliensLeft);

}  // namespace retrace
