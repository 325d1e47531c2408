// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/checks.hpp"

#include "game/attract.hpp"
#include "game/bombs.hpp"
#include "game/ship.hpp"
#include "game/waves.hpp"

namespace retrace {

namespace {

// Compares the game state with its rules at each refresh and throws a CheckFailure at the first
// that does not hold, so later checks do not run. The limits and counts are tested in every state,
// the wave, lives, cannon and score only inside a game. Two members carry over between calls:
// whether a game is on, and the last score seen.
std::string range(long value, long low, long high) {
    return "is " + std::to_string(value) + ", outside " + std::to_string(low) + ".." + std::to_string(high);
}

}  // namespace

// The base class is initialised before the members, so the message is built from field before
// std::move hands it on. Lives of 5 at refresh 12 give "check failed at refresh 12: lives is 5,
// outside 0..4".
CheckFailure::CheckFailure(std::int64_t refresh, std::string field, const std::string& detail)
    : std::runtime_error("check failed at refresh " + std::to_string(refresh) + ": " + field + " " + detail),
      refresh_(refresh),
      field_(std::move(field)) {}

CheckFailure Checks::fatalErrorFailure(std::int64_t refresh, const std::string& what) {
    return CheckFailure(refresh, "putBlock", "put an image off the screen (" + what + ")");
}

void Checks::onRefresh(std::int64_t refresh) {
    const GameState& s = game_.s;
    const GameConstants& k = game_.k;
    auto fail = [&](const std::string& field, const std::string& detail) {
        throw CheckFailure(refresh, field, detail);
    };
    auto within = [&](const std::string& field, long value, long low, long high) {
        if (value < low || value > high) fail(field, range(value, low, high));
    };

    // Before the first game the bomb limit is 0; it never exceeds the slots.
    within("bombLimit", s.bombLimit, 0, BOMB_SLOTS);
    int bombs = 0;
    // The range check on bombLimit has to come first, since the limit bounds the index here. Slots
    // count from 1, and a limit of 0 skips the loop.
    for (int i = 1; i <= s.bombLimit; ++i)
        if (s.bombActive[i]) {
            ++bombs;
            if (s.bombY[i] > BOMB_LOWEST_TOP)
                fail("bombY[" + std::to_string(i) + "]", range(s.bombY[i], -32768, BOMB_LOWEST_TOP));
        }
    if (s.bombsActive != bombs)
        fail("bombsActive", "is " + std::to_string(s.bombsActive) + ", but slots 1.." + std::to_string(s.bombLimit) +
                                " hold " + std::to_string(bombs) + " bombs");

    int living = 0;
    for (int i = 1; i <= ALIEN_COUNT; ++i)
        if (s.alienAlive[i]) ++living;
    if (s.aliensLeft != living)
        fail("aliensLeft",
             "is " + std::to_string(s.aliensLeft) + ", but " + std::to_string(living) + " aliens are alive");

    if (s.shipActive) within("shipX", s.shipX, shipLeftmost(k), shipRightmost(k));
    if (s.shotActive && s.shotY < k.SHIP_Y) fail("shotY", range(s.shotY, k.SHIP_Y, 32767));

    // A game runs from the first refresh after its start (lives given, not
    // over) to the refresh at which it is over.
    bool running = s.lives != 0 && !s.gameOver;
    if (running && !inGame_) {
        inGame_ = true;
        // Starts from the present score, so the first comparison below is of the score with
        // itself.
        lastScore_ = s.score;
    }
    if (inGame_) {
        within("wave", s.wave, 1, LAST_WAVE);
        // The lives a game starts with and its one extra life.
        within("lives", s.lives, 0, START_LIVES + 1);
        within("cannonX", s.cannonX, k.CANNON_MIN_X, k.CANNON_MAX_X);
        if (s.score < lastScore_)
            fail("score",
                 "fell from " + std::to_string(lastScore_) + " to " + std::to_string(s.score) + " within a game");
        lastScore_ = s.score;
        // The refresh at which the game is over is still checked in full. Clearing the flag after
        // that lets the next game start with a lower score.
        if (s.gameOver) inGame_ = false;
    }
}

}  // namespace retrace
