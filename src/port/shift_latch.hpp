// SPDX-License-Identifier: GPL-2.0-or-later
// The shift-state keys (the cannon's left, right and fire) as the game
// reads them once a refresh. A key pressed and let go again between two
// refreshes (a quick tap, a short touch) still counts as held for the next
// refresh, so that no press is lost; a key held on counts for as long as
// it is held.
#pragma once

#include <cstdint>

namespace retrace {

class ShiftLatch {
public:
    // A key went down that holds these bits.
    void pressed(std::uint8_t bits) { pressed_ |= bits; }
    // At the beginning of a refresh: the bits the game sees, those held now
    // and those pressed since the last refresh; the presses are then spent.
    std::uint8_t take(std::uint8_t held) {
        const std::uint8_t seen = std::uint8_t(held | pressed_);
        pressed_ = 0;
        return seen;
    }
    // The presses forgotten (the keys are no longer the game's).
    void clear() { pressed_ = 0; }

private:
    std::uint8_t pressed_ = 0;
};

}  // namespace retrace
