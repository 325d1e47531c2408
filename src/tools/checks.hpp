// SPDX-License-Identifier: GPL-2.0-or-later
// --check: after every tick, what must always hold of the game state.
//
// The checks run at the beginning of each refresh (so after the tick of the
// refresh before), read the state only, and stop the run with a CheckFailure
// naming the refresh and the field at fault. Without --check they are not
// registered at all, so they cost nothing.
//
// What is checked (the ranges are the game's, from its constants; the
// figures are today's):
// - bombsActive equals the number of set flags in slots 1..bombLimit;
// - aliensLeft equals the number of living aliens;
// - while a game runs: wave 1..LAST_WAVE (6), lives from 0 to the start's
//   and the extra life (4), cannonX CANNON_MIN_X..CANNON_MAX_X (50..255),
//   and the score never falls;
// - the mystery ship within its range (x 32..272) while it flies, every bomb
//   in flight at its lowest row (194) or above, the shot at SHIP_Y (28) or
//   below while it flies;
// - no image is put off the screen: the game's fatal error, which its rules
//   never raise, counts as a failed check (see fatalErrorFailure).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "game/game.hpp"

namespace retrace {

// what() is "check failed at refresh N: FIELD ...".
class CheckFailure : public std::runtime_error {
public:
    CheckFailure(std::int64_t refresh, std::string field, const std::string& detail);
    std::int64_t refresh() const { return refresh_; }
    const std::string& field() const { return field_; }

private:
    std::int64_t refresh_;
    std::string field_;
};

class Checks {
public:
    explicit Checks(const Game& game) : game_(game) {}

    // A refresh begins: checks the state as the last tick left it; throws CheckFailure.
    void onRefresh(std::int64_t refresh);

    // The failure that the game's fatal error (an image put off the screen)
    // amounts to under --check; `what` is the error's text and place.
    static CheckFailure fatalErrorFailure(std::int64_t refresh, const std::string& what);

private:
    const Game& game_;
    bool inGame_ = false;
    std::int32_t lastScore_ = 0;
};

}  // namespace retrace
