// SPDX-License-Identifier: GPL-2.0-or-later
// --autoplay: the game plays itself.
//
// The autopilot is an input source like a script. At the beginning of every
// refresh it looks at the game state (and at the screen, as a player would),
// never changing either, and holds the shift-type keys for the tick that
// follows: Ctrl and Alt to steer the cannon, right Shift to fire. It has no
// randomness of its own, so a run is decided by the seed alone, and since it
// reaches the game only through the keyboard, --record of an autoplay run is
// an ordinary input script that replays it.
//
// Every position and rule it predicts with comes from the game's constants
// and the game's own functions (the march order, its edges, the bombs' drop),
// so that a changed tuning value changes its play with the game's.
//
// How it plays:
// - between games it types a key about a second after the game has ended;
// - it predicts the march a little way ahead (exactly as the march moves,
//   one alien per tick), picks a target among the lowest aliens of each
//   column (or the mystery ship when its column is clear), walks the cannon
//   under it and fires only when a shot fired now is predicted to strike;
// - it keeps the cannon out of the way of every bomb in flight, and of the
//   bombs the next aliens to move could drop, by a search over the cannon's
//   reachable positions for the next ticks.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "game/game.hpp"

namespace retrace {

class Autopilot {
public:
    // Refreshes between the end of a game and the key that starts the next (about a second).
    static constexpr int ATTRACT_DELAY = 70;
    // Ticks of march predicted ahead, and of bombs looked ahead.
    static constexpr int MARCH_AHEAD = 64;
    static constexpr int DODGE_AHEAD = 30;
    // Rows of an image that its shape masks hold; a taller image stops the
    // autopilot with an error.
    static constexpr int SHAPE_ROWS = 16;

    Autopilot(const Game& game, Machine& machine) : game_(game), machine_(machine) {}

    // A refresh begins: decide the keys for its tick.
    void onRefresh(std::int64_t refresh);

    // The march predicted from a refresh on: at tick t (1 = that refresh's
    // tick) the alien moved (0 when the march stands still) and where to,
    // and the alien that a bomb of that tick would drop from.
    struct MarchTick {
        std::int16_t moved = 0;
        std::int16_t x = 0, y = 0;
        std::uint8_t frame = 0;
        std::uint8_t previousMove = 0;  // the tick of the same alien's move before, 0 for none
        std::int16_t dropper = 0;
    };
    // The refresh of the last prediction (−1 before the first), and its tick t, 1..MARCH_AHEAD.
    std::int64_t predictedAt() const { return predictedAt_; }
    const MarchTick& predicted(int t) const { return march_[std::size_t(t)]; }

private:
    enum class ShotEnd { Nothing, Alien, Shield, Ship };
    struct Target {
        bool valid = false;
        int cannonX = 0;
        bool throughShield = false;  // the only way to it is through a shield
    };

    // The lowest living alien of each column, and the lowest row of them.
    struct LowestAliens {
        std::array<int, FORMATION_COLUMNS> aliens{};
        int count = 0;
        int lowestY = -1;
    };
    // A cost that no target reaches.
    static constexpr int NO_COST = 1 << 30;
    struct Choice {
        Target target;
        int cost = NO_COST;
    };

    void learnShapes();
    void predictMarch();
    void lookAtShields();
    ShotEnd predictShot(int column) const;
    // The target choice, one job each: when a shot can leave, where an alien
    // will be, how to aim at an alien, which alien, and the mystery ship.
    int ticksBeforeShot() const;
    int alienXAt(int alien, int t) const;
    int shotFlightTo(int y) const;
    Target aimAtAlien(int alien, int wait) const;
    LowestAliens lowestAliens() const;
    Choice bestAlien(const LowestAliens& lowest, int wait) const;
    std::optional<int> aimAtShip(int lowestY, int wait) const;
    Target chooseTarget() const;
    int chooseMove(int target);
    bool shieldInColumn(int column) const;
    std::uint8_t readScreen(int x, int y) const;

    const Game& game_;
    Machine& machine_;
    int idleRefreshes_ = 0;

    // Shapes taken from the sprite stores once they are built: bit c of row r
    // is set where the image has a pixel at column c.
    bool shapesKnown_ = false;
    using AlienRows = std::array<std::uint16_t, SHAPE_ROWS>;
    std::array<std::array<AlienRows, 2>, ALIEN_COUNT + 1> alienRows_{};  // [alien][frame][row]
    std::array<std::uint16_t, ALIEN_COUNT + 1> alienAimColumns_{};       // columns solid enough to aim at
    std::array<std::uint16_t, SHAPE_ROWS> cannonRows_{};
    std::array<std::uint16_t, SHAPE_ROWS> cannonRowsReversed_{};
    std::array<std::uint32_t, SHAPE_ROWS> shipRows_{};

    std::array<MarchTick, MARCH_AHEAD + 1> march_{};
    std::int64_t predictedAt_ = -1;
    std::array<std::uint8_t, ALIEN_COUNT + 1> lastMoveOf_{};  // each alien's last predicted move, 0 for none
    std::array<std::uint8_t, SCREEN_WIDTH> shieldColumns_{};  // per refresh: 1 where a rising shot meets a shield
    std::int16_t simStepX_ = 0;
    // The first pass of a wave: aliens the march has not reached yet are not drawn.
    bool firstPass_ = false;
    std::int16_t lastMarchIndex_ = 0;
};

// Counts what happens in the games of a run, from the state at each refresh:
// for the autopilot's statistics and for tests of long runs.
struct PlayTally {
    int gamesStarted = 0;
    int gamesFinished = 0;
    int wavesCleared = 0;
    int shipsHit = 0;
    int extraLives = 0;
    int cannonsLost = 0;
    int lostToBombs = 0;    // games that ended with a bomb
    int lostToLanding = 0;  // games that ended with the formation landing
    std::int32_t bestScore = 0;
    int highestWave = 0;

    // A landing is told by the game's landing line, with the constants that
    // the game fills at start-up.
    PlayTally();
    void observe(const GameState& s);

private:
    GameConstants k_;
    bool inGame_ = false;
    bool landing_ = false;
    std::int16_t lastLives_ = 0;
    std::int16_t lastCannonHit_ = 0;
    std::int16_t lastWaveCleared_ = 0;
    std::int16_t lastShipExploding_ = 0;
};

}  // namespace retrace
