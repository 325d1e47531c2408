// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/combat_bot.hpp"

#include <algorithm>
#include <climits>
#include <cmath>

#include "cli/script.hpp"
#include "game/bombs.hpp"
#include "game/cannon.hpp"
#include "game/constants.hpp"
#include "game/march.hpp"
#include "game/program.hpp"
#include "graphics/raster.hpp"
#include "support/game_fixture.hpp"

namespace retrace::test {

namespace {

constexpr int HORIZON = 60;                  // ticks of look-ahead for the bombs
constexpr int DODGE_MARGIN = 1;              // columns beside the cannon that a bomb must keep clear of
constexpr int BOMB_READS = BOMB_BOTTOM + 1;  // the row a bomb reads, below its top row
constexpr int NEAR_CANNON_Y = 120;           // the lowest aliens below this row count as threats already

bool lowestInColumn(const GameState& s, int i) { return !blockedBelow(s, i); }

// The first row at or below `from` (down to the cannon's top) where column x
// shows a shield; INT_MAX when none.
int shieldBelow(const Game& g, int x, int from) {
    for (int y = std::max(from, 0); y < cannonRow(g.k); ++y)
        if (readPixel(g.machine, std::int16_t(x), std::int16_t(y)) == g.k.COLOR_SHIELD) return y;
    return INT_MAX;
}

struct Threat {
    int x, y, speed;
};

// Bombs in flight, and (with `drops`) the bombs the lowest aliens could drop
// when they are already near the cannon, as if just dropped.
std::vector<Threat> threats(const Game& g, bool drops) {
    const GameState& s = g.s;
    std::vector<Threat> list;
    for (int k = 1; k <= s.bombLimit; ++k)
        if (s.bombActive[k]) list.push_back({s.bombX[k], s.bombY[k], bombSpeed(s.bombKind[k])});
    for (int i = 1; i <= ALIEN_COUNT && drops; ++i)
        if (s.alienAlive[i] && lowestInColumn(s, i) && s.alienY[i] > NEAR_CANNON_Y) {
            for (int dx = -4; dx <= 4; dx += 2)
                list.push_back({bombDropX(s.alienX[i]) + dx, bombDropY(g.k, s.alienY[i]), bombSpeed(BOMB_FAST)});
        }
    return list;
}

// Ticks until a bomb meets the cannon when the cannon keeps moving by `step`
// each tick; INT_MAX when none does within the horizon.
int ticksToHit(const Game& g, const std::vector<Threat>& list, int step) {
    const GameConstants& k = g.k;
    const GameState& s = g.s;
    const int cannonTop = cannonRow(k);
    int best = INT_MAX;
    for (const Threat& b : list) {
        const int stopRow =
            std::min(shieldBelow(g, b.x, b.y + BOMB_READS), shieldBelow(g, b.x + BOMB_RIGHT, b.y + BOMB_READS));
        int x = s.cannonX;  // the cannon as drawn when the bomb reads the row below it
        for (int t = 1; t <= HORIZON; ++t) {
            const int y = b.y + b.speed * t;
            if (y > BOMB_LOWEST_TOP || y + BOMB_READS >= stopRow) break;
            const int row = y + BOMB_READS;
            if (row >= cannonTop && row < cannonTop + k.CANNON_HEIGHT) {
                auto inside = [&](int c) {
                    return c >= x - DODGE_MARGIN && c <= x + k.CANNON_WIDTH - 1 + DODGE_MARGIN;
                };
                if (inside(b.x) || inside(b.x + BOMB_RIGHT)) {
                    best = std::min(best, t);
                    break;
                }
            }
            x = std::clamp(x + step, int(g.k.CANNON_MIN_X), int(g.k.CANNON_MAX_X));
        }
    }
    return best;
}

// Ticks from now until the march next moves alien i, in the march's order.
int ticksUntilMoved(const GameState& s, int i) {
    GameState march = s;
    for (int t = 1; t <= ALIEN_COUNT && nextLivingAlien(march); ++t)
        if (march.marchIndex == i) return t;
    return 1;
}

// The cannon x that would put a shot fired now through the middle of alien
// i as it will stand when the shot reaches it.
int aimFor(const Game& g, int i) {
    const GameConstants& k = g.k;
    const GameState& s = g.s;
    const int bottom = s.alienY[i] + k.ALIEN_HEIGHT - 1;
    // Ticks until the shot's lower pixel reaches the alien's bottom row.
    const double rise = double(shotStartRow(k, cannonRow(k))) - (bottom - SHOT_LOWER_PROBE);
    const int flight = std::max(1, int(std::ceil(rise / double(k.SHOT_SPEED))));
    int x = s.alienX[i];
    if (s.aliensLeft > 0 && s.alienExplosionTimer == 0) {
        const int d = ticksUntilMoved(s, i);
        const int moves = flight >= d ? 1 + (flight - d) / s.aliensLeft : 0;
        if (s.marchState != MARCH_STEPPING_DOWN) x += s.marchStepX * moves;
    }
    return x + k.ALIEN_WIDTH / 2 - cannonMiddle(k);
}

}  // namespace

std::uint8_t steer(const Game& g, const BotGoal& goal) {
    const GameConstants& k = g.k;
    const GameState& s = g.s;
    if (s.cannonHit) return 0;
    const int cx = s.cannonX;
    const std::vector<Threat> list = threats(g, goal.dodgeDrops);

    int desired = cx;
    bool aiming = false;
    if (goal.column) {
        desired = std::clamp(*goal.column - cannonMiddle(k), int(k.CANNON_MIN_X), int(k.CANNON_MAX_X));
        aiming = desired + cannonMiddle(k) == *goal.column;
    } else if (goal.mayShoot) {
        int bestDistance = INT_MAX;
        for (int i = 1; i <= ALIEN_COUNT; ++i) {
            if (!s.alienAlive[i] || !lowestInColumn(s, i) || !goal.mayShoot(s, i)) continue;
            int x = std::clamp(aimFor(g, i), int(k.CANNON_MIN_X), int(k.CANNON_MAX_X));
            // A shield in the way costs a few shots: count it as distance.
            int blocked = shieldBelow(g, x + cannonMiddle(k), s.alienY[i] + k.ALIEN_HEIGHT) != INT_MAX ? 40 : 0;
            int distance = std::abs(x - cx) + blocked;
            if (distance < bestDistance) {
                bestDistance = distance;
                desired = x;
                aiming = true;
            }
        }
    } else if (!goal.dodge) {
        // Stand under the lowest bomb that no shield will stop.
        int lowest = -1;
        for (const Threat& b : list)
            if (b.y > lowest && shieldBelow(g, b.x, b.y + BOMB_READS) == INT_MAX) {
                lowest = b.y;
                desired = b.x + BOMB_RIGHT / 2 - cannonMiddle(k);
            }
    }

    int preferred = desired < cx ? -1 : desired > cx ? 1 : 0;
    int step = preferred;
    if (goal.dodge) {
        // The preferred move if it is safe; else the safest.
        int order[3] = {preferred, 0, -preferred};
        if (preferred == 0) order[1] = -1, order[2] = 1;
        int bestTime = -1;
        for (int m : order) {
            int t = ticksToHit(g, list, m);
            if (t == INT_MAX) {
                step = m;
                bestTime = INT_MAX;
                break;
            }
            if (t > bestTime) bestTime = t, step = m;
        }
    }
    std::uint8_t keys = step < 0 ? SHIFT_CTRL : step > 0 ? SHIFT_ALT : 0;
    const int newX = std::clamp(cx + step, int(k.CANNON_MIN_X), int(k.CANNON_MAX_X));
    const int slack = goal.column ? 0 : 1;
    if (aiming && std::abs(newX - desired) <= slack && s.fireReady && firingAllowed(s)) keys |= SHIFT_RIGHT;
    return keys;
}

BotRun playGames(std::uint32_t seed, const std::vector<BotGame>& games, std::int64_t limit) {
    MachineConfig config = TestGame::defaultConfig();
    config.seed = seed;
    config.refreshLimit = limit;
    TestGame t(config);
    Game& g = t.game;
    BotRun run;
    run.script = "seed " + std::to_string(seed) + "\n";

    std::size_t game = 0;  // games started
    bool inGame = false;
    std::int64_t lastTyped = -1000, attractSince = -1;
    std::uint8_t held = 0;
    bool quitting = false;
    auto emit = [&](const ScriptEvent& e) { run.script += formatEvent(e) + "\n"; };

    t.machine.addRefreshObserver([&](std::int64_t refresh) {
        const GameState& s = g.s;
        std::uint8_t keys = 0;
        const bool playing = s.lives > 0 && !s.gameOver && game > 0;
        if (inGame && !playing) {
            inGame = false;
            bool landed = false;
            for (int i = 1; i <= ALIEN_COUNT; ++i) landed |= s.alienAlive[i] && belowLandingLine(g.k, s, s.alienY[i]);
            run.ends.push_back({refresh, s.score, s.wave, landed});
            attractSince = refresh;
        }
        if (playing) {
            inGame = true;
            keys = steer(g, games[game - 1].goal(s));
        } else if (!quitting) {
            // The game-over letters take about 4.4 s; type once the attract screen reads keys.
            if (attractSince < 0) attractSince = refresh;
            const std::int64_t wait = game == 0 ? 5 : 450;
            if (refresh - attractSince >= wait && refresh - lastTyped > 60) {
                const bool more = game < games.size();
                if (more && lastTyped < attractSince) ++game;  // a retyped key starts the same game
                if (!more) quitting = true;
                ScriptEvent e{refresh, ScriptEvent::Kind::Type, 0, *keyCodeByName(more ? "a" : "esc")};
                t.machine.keyboard().type(e.key);
                emit(e);
                lastTyped = refresh;
            }
        }
        if (keys != held) {
            t.machine.keyboard().setShiftState(keys);
            emit({refresh, ScriptEvent::Kind::Hold, keys, {}});
            held = keys;
        }
    });
    runProgram(g);
    run.refreshes = t.machine.refresh();
    return run;
}

}  // namespace retrace::test
