// SPDX-License-Identifier: GPL-2.0-or-later
// Helpers for the tests of the cannon, the bombs and the mystery ship: a
// started game with a bare playfield to stage collisions on, a listener on
// the FM chip's ports, a way to count and choose random draws, and the
// pixels an erosion splash clears.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "machine/port_bus.hpp"
#include "support/game_fixture.hpp"

namespace retrace::test {

// The register writes that reach the FM chip's ports, in order.
class FmRecorder final : public PortDevice {
public:
    explicit FmRecorder(Machine& machine);
    ~FmRecorder() override;

    struct Write {
        int reg;
        int value;
    };
    std::vector<Write> writes;

    void clear() { writes.clear(); }
    // Writes of the key-on register (B0h + voice − 1) of a voice.
    std::vector<int> keyWrites(int voice) const;
    // Key-on writes with the key bit set, and key-offs (a 0 written there).
    int noteOns(int voice) const;
    int noteOffs(int voice) const;

    void portWrite(std::uint16_t port, std::uint8_t value) override;
    std::uint8_t portRead(std::uint16_t) override { return 0; }

private:
    Machine& machine_;
    int address_ = 0;
};

// A started game whose random generator has been seeded again, so that its
// next draws are the first draws of `seed`; the screen is all background,
// the formation laid out as wave 1 lays it (every alien alive, nothing
// drawn), the cannon at (50, 183) and nothing in flight.
struct Arena {
    explicit Arena(std::uint32_t seed = 1);

    std::unique_ptr<TestGame> t;
    Game& g;
    GameState& s;
    const GameConstants& k;

    void hold(std::uint8_t shiftBits) { t->machine.keyboard().setShiftState(shiftBits); }
    // How many random numbers `action` draws.
    int randomDraws(const std::function<void()>& action);
    // Pixels of `colour` in the box (x1, y1)..(x2, y2).
    int count(int x1, int y1, int x2, int y2, int colour) const;
};

// The pixels the next erosion splash centred on (x, y) clears, from the
// splash tables and the cursor as they stand.
std::set<std::pair<int, int>> splashPixels(const GameState& s, int x, int y);
// The pixels of the box (x1, y1)..(x2, y2) that are background.
std::set<std::pair<int, int>> backgroundPixels(const Game& g, int x1, int y1, int x2, int y2);

// The first seed from 1 on whose first draws satisfy `wanted`.
std::uint32_t seedWhere(int draws, const std::function<bool(const std::vector<float>&)>& wanted);

}  // namespace retrace::test
