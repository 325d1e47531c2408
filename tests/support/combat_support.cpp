// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/combat_support.hpp"

#include <stdexcept>

#include "game/arith.hpp"
#include "graphics/raster.hpp"
#include "machine/random.hpp"
#include "sound/fm_driver.hpp"

namespace retrace::test {

namespace {

// Puts a started game into a known state and measures what game code does to it: FM registers
// written, random numbers drawn, pixels changed. Arena starts the game, rewinds its random
// generator and overwrites the fields of the wave, so a test can act on the state directly.
// FmRecorder pairs the writes to the two FM ports, and its queries per voice filter that list.
// randomDraws and seedWhere step through a RandomGenerator of their own to find a position or a
// seed.
MachineConfig seeded(std::uint32_t seed) {
    MachineConfig config = TestGame::defaultConfig();
    config.seed = seed;
    return config;
}

}  // namespace

FmRecorder::FmRecorder(Machine& machine) : machine_(machine) {
    machine_.ports().attach(FM_ADDRESS_PORT, this);
    machine_.ports().attach(FM_DATA_PORT, this);
}

FmRecorder::~FmRecorder() {
    machine_.ports().detach(FM_ADDRESS_PORT);
    machine_.ports().detach(FM_DATA_PORT);
}

void FmRecorder::portWrite(std::uint16_t port, std::uint8_t value) {
    // A data write goes to the register selected last, so the address is kept until the next
    // selection and may serve several data writes.
    if (port == FM_ADDRESS_PORT) address_ = value;
    else writes.push_back({address_, value});
}

std::vector<int> FmRecorder::keyWrites(int voice) const {
    std::vector<int> values;
    for (const Write& w : writes)
        if (w.reg == 0xB0 + voice - 1) values.push_back(w.value);
    return values;
}

int FmRecorder::noteOns(int voice) const {
    int n = 0;
    for (int v : keyWrites(voice)) n += (v & 0x20) != 0;
    return n;
}

int FmRecorder::noteOffs(int voice) const {
    int n = 0;
    // Only a plain 0 counts. A write such as 0x11, with the key bit clear but other bits set, is
    // neither a note on nor a note off.
    for (int v : keyWrites(voice)) n += v == 0;
    return n;
}

Arena::Arena(std::uint32_t seed) : t(startedGame(seeded(seed))), g(t->game), s(t->game.s), k(t->game.k) {
    g.machine.seedRandom(0);  // the fixed seed again: the draws start from the seed's first
    fillBackground(g);
    s.score = 0;
    s.lives = 3;
    s.wave = 1;
    s.bombLimit = 13;
    s.bombThreshold = 94;
    for (int i = 1; i <= ALIEN_COUNT; ++i) {
        // Aliens are numbered from 1, eleven to a row. Alien 13 gets row 1, column 1, and so
        // stands at (81, 89).
        int row = (i - 1) / 11, column = (i - 1) % 11;
        s.alienX[i] = std::int16_t(65 + 16 * column);
        s.alienY[i] = std::int16_t(103 - 14 * row);
        s.alienAlive[i] = k.FLAG_TRUE;
    }
    s.aliensLeft = ALIEN_COUNT;
    s.marchIndex = 1;
    s.marchNoteTicks = 12;
    s.cannonX = k.CANNON_MIN_X;
    s.cannonY = 183;
}

int Arena::randomDraws(const std::function<void()>& action) {
    g.machine.seedRandom(0);
    action();
    // Two values in a row, so that a repeated value cannot mislead.
    const float next = g.machine.randomUnit(), after = g.machine.randomUnit();
    RandomGenerator reference;
    reference.seed(g.machine.seedUsed());
    float previous = reference.unit();
    for (int n = 0; n < 10000; ++n) {
        float value = reference.unit();
        // At step n, previous and value are the reference draws n and n + 1, counted from 0. If
        // the action drew three numbers, next is draw 3 and the match comes at n = 3; if it drew
        // none, at n = 0.
        if (previous == next && value == after) return n;
        previous = value;
    }
    throw std::runtime_error("the random sequence was not found");
}

int Arena::count(int x1, int y1, int x2, int y2, int colour) const {
    int n = 0;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) n += readPixel(g.machine, std::int16_t(x), std::int16_t(y)) == colour;
    return n;
}

// The cursor is read but not moved, so call this before the splash under test. Offsets that repeat
// fall together in the set, which can then hold fewer than 35 pixels.
std::set<std::pair<int, int>> splashPixels(const GameState& s, int x, int y) {
    std::set<std::pair<int, int>> pixels;
    for (int i = 1; i <= 35; ++i)
        pixels.insert({x + s.splashDx[std::size_t(s.splashCursor + i)] - 2,
                       y + s.splashDy[std::size_t(s.splashCursor + i + 1)] - 4});
    return pixels;
}

std::set<std::pair<int, int>> backgroundPixels(const Game& g, int x1, int y1, int x2, int y2) {
    std::set<std::pair<int, int>> pixels;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x)
            if (readPixel(g.machine, std::int16_t(x), std::int16_t(y)) == g.k.COLOR_BACKGROUND) pixels.insert({x, y});
    return pixels;
}

std::uint32_t seedWhere(int draws, const std::function<bool(const std::vector<float>&)>& wanted) {
    // Each seed gets a fresh generator and the seeds are tried in rising order, so the same
    // condition gives the same seed on every run.
    for (std::uint32_t seed = 1; seed < 100000; ++seed) {
        RandomGenerator r;
        r.seed(seed);
        std::vector<float> values;
        for (int i = 0; i < draws; ++i) values.push_back(r.unit());
        if (wanted(values)) return seed;
    }
    throw std::runtime_error("no seed gives the wanted draws");
}

}  // namespace retrace::test
