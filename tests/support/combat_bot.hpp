// SPDX-License-Identifier: GPL-2.0-or-later
// A player for whole games, run in-process on the headless machine, used to
// find the input scripts of the end-to-end games. It steers the way a player
// reads the screen: at the beginning of each refresh it looks at the game
// state (and the shield pixels), then holds its keys for that refresh. What
// it did comes out as an input script that replays the same run.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "game/game.hpp"

namespace retrace::test {

// What the bot is after in a game, given the state of the moment.
struct BotGoal {
    // Aliens it may shoot at; none when empty.
    std::function<bool(const GameState&, int alien)> mayShoot;
    // Keep out of the bombs' way (false: pay them no heed, and with nothing
    // to shoot at stand under them).
    bool dodge = true;
    // Also keep out of the way of the bombs that the low aliens could drop
    // (false: of the bombs in flight only, so as to shoot the low aliens).
    bool dodgeDrops = true;
    // Shoot up this screen column instead of at an alien (a ship image left
    // on the screen, say), once the cannon stands under it.
    std::optional<int> column;
};

struct BotGame {
    // The goal for the current wave of this game.
    std::function<BotGoal(const GameState&)> goal;
};

struct BotRun {
    std::string script;          // the input script, with its seed line
    std::int64_t refreshes = 0;  // refreshes the run took, to its end
    struct GameEnd {
        std::int64_t refresh;  // first refresh at whose beginning the game was over
        std::int32_t score;
        std::int16_t wave;
        bool landed;  // ended by the formation landing
    };
    std::vector<GameEnd> ends;
};

// Plays the games in turn from the attract screen (a key typed to start
// each), then, once the last game's attract screen has been up for a while,
// types Escape. `limit` bounds the run.
BotRun playGames(std::uint32_t seed, const std::vector<BotGame>& games, std::int64_t limit = 200000);

// The keys held for one refresh of play towards a goal.
std::uint8_t steer(const Game& g, const BotGoal& goal);

}  // namespace retrace::test
