// SPDX-License-Identifier: GPL-2.0-or-later
#include "input/input.hpp"

#include "game/arith.hpp"
#include "game/game.hpp"

namespace retrace {

namespace {

// The clock falls back to 0 at midnight.
constexpr double SECONDS_PER_DAY = 24.0 * 60 * 60;

}  // namespace

const std::string& KEY_ESCAPE() {
    static const std::string key(1, char(27));
    return key;
}

const std::string& KEY_TIMING_BAR() {
    static const std::string key = "=";
    return key;
}

std::int16_t readShiftState(Game& g) { return g.machine.shiftState(); }

std::string readKey(Game& g) { return g.machine.readKey(); }

// An empty string from readKey means that no key is waiting, which ends the loop.
void flushKeys(Game& g) {
    while (!readKey(g).empty()) {}
}

// Takes one key per call. The timing bar's flag is flipped bitwise, so 0 becomes -1 and -1 becomes
// 0.
void endOfTickKeys(Game& g) {
    std::string key = readKey(g);
    if (key == KEY_ESCAPE()) g.s.quitRequested = g.k.FLAG_TRUE;
    if (key == KEY_TIMING_BAR()) g.s.timingBarOn = std::int16_t(~g.s.timingBarOn);
}

// Keys pressed during the pause are consumed here, and Escape ends it early. A quit already
// requested on entry ends it after one pass.
void pauseSeconds(Game& g, float duration) {
    double start = clockSeconds(g);
    for (;;) {
        if (readKey(g) == KEY_ESCAPE()) g.s.quitRequested = g.k.FLAG_TRUE;
        double elapsed = double(clockSeconds(g)) - start;
        // Started at 86399 and read at 1, elapsed is -86398, which becomes 2.
        if (elapsed < 0) elapsed += SECONDS_PER_DAY;  // midnight fell inside the pause
        if (elapsed > double(duration) || g.s.quitRequested) return;
    }
}

float clockSeconds(Game& g) { return g.machine.clockSeconds(); }

void seedRandom(Game& g, float seed) { g.machine.seedRandom(seed); }

float randomUnit(Game& g) { return g.machine.randomUnit(); }

}  // namespace retrace
