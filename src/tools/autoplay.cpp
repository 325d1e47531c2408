// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/autoplay.hpp"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

#include "game/arith.hpp"
#include "game/bombs.hpp"
#include "game/cannon.hpp"
#include "game/march.hpp"
#include "game/ship.hpp"
#include "game/waves.hpp"
#include "graphics/raster.hpp"

namespace retrace {

namespace {

constexpr int WINDOW_CENTRE = 31;  // bit of the current cannon position in a position mask
// The mystery ship is aimed at only while the formation's lowest row is this
// many rows above the cannon's row.
constexpr int SHIP_CHASE_MARGIN = 33;
// Columns either side of an alien that must be clear of it for a shot at the ship.
constexpr int SHIP_SHOT_CLEARANCE = 6;

// The target choice weighs each target in cannon moves (pixels to walk):
// - an aim column that a shield covers is taken only when the alien has no
//   clear one: this is more than the cannon's whole travel (205);
constexpr int SHIELDED_COLUMN_COST = 1000;
// - the lowest aliens land and bomb first: each row an alien stands above
//   the lowest is worth walking 24 pixels further for a lower one;
constexpr int ROW_ABOVE_COST = 24;
// - a shot through a shield spends itself eroding it, and the next must be
//   fired again: that is worth a walk of 80 pixels;
constexpr int THROUGH_SHIELD_COST = 80;
// - the mystery ship scores 50 to 300 where an alien scores 10 to 30: it is
//   taken unless the best alien is more than 30 pixels nearer.
constexpr int SHIP_PREFERENCE = 30;
// With this many aliens left or fewer the cannon waits where it is.
constexpr int FEW_ALIENS_LEFT = 4;
// A shot can leave this many ticks after the one before has ended or the
// explosion has run out: the fire key seen up, then down.
constexpr int REARM_TICKS = 2;

// A mask of cannon positions shifted by `by` bits (right when negative).
std::uint64_t shifted(std::uint64_t bits, int by) {
    if (by >= 64 || by <= -64) return 0;
    return by >= 0 ? bits << by : bits >> -by;
}

const std::uint8_t* blockPixels(const BlockStore& store, int frame) {
    return reinterpret_cast<const std::uint8_t*>(store.storeWords.data() +
                                                 std::size_t(frame) * std::size_t(store.slotWords)) +
           4;
}

// Rows of a block as bit masks of its non-background pixels; false while the
// block is not built. A block larger than the masks is an error.
template <class Row, std::size_t N>
bool blockRows(const BlockStore& store, int frame, std::int16_t background, std::array<Row, N>& rows,
               const char* name) {
    if (store.slotWords <= 0 || store.storeWords.size() < std::size_t(frame + 1) * std::size_t(store.slotWords))
        return false;
    int w = blockWidth(store, std::int16_t(frame)), h = blockHeight(store, std::int16_t(frame));
    if (w <= 0 || h <= 0) return false;
    if (w > int(8 * sizeof(Row)) || h > int(N))
        throw std::logic_error(std::string("the autopilot cannot read the ") + name + " image: " + std::to_string(w) +
                               " x " + std::to_string(h) + " is larger than its shape masks (" +
                               std::to_string(8 * sizeof(Row)) + " x " + std::to_string(N) + ")");
    const std::uint8_t* pixels = blockPixels(store, frame);
    rows.fill(0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (pixels[y * w + x] != std::uint8_t(background)) rows[y] = Row(rows[y] | (Row(1) << x));
    return true;
}

// The rows top .. top + count − 1 (none for a count of 0 or less), told
// with one comparison.
struct RowBand {
    RowBand(int top, int count) : top(top), count(unsigned(std::max(count, 0))) {}
    bool contains(int row) const { return unsigned(row - top) < count; }

    int top;
    unsigned count;
};

// The rows of the shields' band, where shield pixels can be.
RowBand shieldRows(const GameConstants& k) { return {k.SHIELD_TOP, k.SHIELD_HEIGHT}; }

// The screen's pixel at (x, y); 0 off the screen.
std::uint8_t pixelAt(const std::uint8_t* screen, int x, int y) {
    if (x < 0 || x >= SCREEN_WIDTH || y < 0 || y >= SCREEN_HEIGHT) return 0;
    return screen[y * SCREEN_WIDTH + x];
}

}  // namespace

std::uint8_t Autopilot::readScreen(int x, int y) const {
    return pixelAt(static_cast<const Machine&>(machine_).screen(), x, y);
}

void Autopilot::learnShapes() {
    const GameConstants& k = game_.k;
    const SpriteBank& sprites = game_.sprites;
    std::int16_t bg = k.COLOR_BACKGROUND;
    if (!blockRows(sprites.cannonImage, 0, bg, cannonRows_, "cannon")) return;
    if (!blockRows(sprites.shipImage, 0, bg, shipRows_, "ship")) return;
    for (int i = 1; i <= ALIEN_COUNT; ++i) {
        for (int f = 0; f < 2; ++f)
            if (!blockRows(sprites.alienImages, alienImageFrame(i, f), bg, alienRows_[i][f], "alien")) return;
        // Columns with at least three pixels in both frames: a shot up such a
        // column cannot slip through between the rows it reads.
        std::uint16_t aim = 0, any = 0;
        for (int c = 0; c < k.ALIEN_WIDTH; ++c) {
            int counts[2] = {0, 0};
            for (int f = 0; f < 2; ++f)
                for (std::uint16_t row : alienRows_[i][f]) counts[f] += (row >> c) & 1;
            if (counts[0] >= 3 && counts[1] >= 3) aim = std::uint16_t(aim | (1u << c));
            if (counts[0] + counts[1] > 0) any = std::uint16_t(any | (1u << c));
        }
        alienAimColumns_[i] = aim ? aim : any;
    }
    int width = k.CANNON_WIDTH;
    for (int r = 0; r < SHAPE_ROWS; ++r) {
        std::uint16_t rev = 0;
        for (int c = 0; c < width; ++c)
            if ((cannonRows_[r] >> c) & 1) rev = std::uint16_t(rev | (1u << (width - 1 - c)));
        cannonRowsReversed_[r] = rev;
    }
    shapesKnown_ = true;
}

// The march from now on, one alien per tick, as the game moves it: held
// while an explosion runs, the cannon is lost or the wave is clearing. It
// runs on copies of the march's place and of the aliens' positions, in the
// game's order with its pass wrap and its edges; none dies in the
// prediction, so the game's living flags are read as they stand.
void Autopilot::predictMarch() {
    // A copy of the constants: the stores into march_ cannot change it, so
    // the edges stay in registers through the loop.
    const GameConstants k = game_.k;
    const GameState& s = game_.s;
    MarchPlace sim = MarchPlace::of(s);
    std::array<std::int16_t, ALIEN_COUNT + 1> x = s.alienX, y = s.alienY;
    lastMoveOf_.fill(0);
    const LivingAliens living(s.alienAlive);
    bool held = s.cannonHit || s.waveClearing || s.aliensLeft <= 0 || living.empty();
    for (int t = 1; t <= MARCH_AHEAD; ++t) {
        MarchTick& m = march_[t];
        m.moved = 0;
        if (!held && t > s.alienExplosionTimer) {
            nextLivingAlien(sim, living);
            const int i = sim.marchIndex;
            if (sim.marchState == MARCH_STEPPING_DOWN) y[i] = w16(y[i] + k.ALIEN_DESCENT);
            else {
                x[i] = w16(x[i] + sim.marchStepX);
                if (reachesMarchEdge(k, x[i])) sim.marchState = MARCH_EDGE_REACHED;
            }
            m.moved = std::int16_t(i);
            m.x = x[i];
            m.y = y[i];
            m.frame = std::uint8_t(sim.marchFrame);
            m.previousMove = lastMoveOf_[i];
            lastMoveOf_[i] = std::uint8_t(t);
        }
        m.dropper = sim.marchIndex;
    }
    simStepX_ = sim.marchStepX;
}

// For every column at once, whether a shot rising up it meets a shield: the
// rows it tests with its upper pixel, read a whole row at a time (the first
// row sets the table, the others add to it).
void Autopilot::lookAtShields() {
    const GameConstants& k = game_.k;
    const std::uint8_t shield = std::uint8_t(k.COLOR_SHIELD);
    const std::uint8_t* screen = static_cast<const Machine&>(machine_).screen();
    const RowBand shields = shieldRows(k);
    bool first = true;
    for (int y = shotStartRow(k, cannonRow(k)) - k.SHOT_SPEED; y >= k.SHIELD_TOP; y -= k.SHOT_SPEED) {
        if (!shields.contains(y)) continue;
        if (y < 0 || y >= SCREEN_HEIGHT) {  // off the screen: read as readScreen reads it
            if (first || shield == 0) shieldColumns_.fill(shield == 0 ? 1 : 0);
        } else {
            const std::uint8_t* row = screen + std::size_t(y) * SCREEN_WIDTH;
            if (first)
                for (int x = 0; x < SCREEN_WIDTH; ++x) shieldColumns_[std::size_t(x)] = std::uint8_t(row[x] == shield);
            else
                for (int x = 0; x < SCREEN_WIDTH; ++x) shieldColumns_[std::size_t(x)] |= std::uint8_t(row[x] == shield);
        }
        first = false;
    }
    if (first) shieldColumns_.fill(0);
}

bool Autopilot::shieldInColumn(int column) const {
    return column >= 0 && column < SCREEN_WIDTH && shieldColumns_[std::size_t(column)] != 0;
}

// Where a shot fired on this tick up `column` would end.
Autopilot::ShotEnd Autopilot::predictShot(int column) const {
    const GameConstants& k = game_.k;
    const GameState& s = game_.s;
    int n = std::max<int>(s.aliensLeft, 1);
    int reach = std::abs(s.marchStepX) * (MARCH_AHEAD / n + 2);
    // The aliens that can come over the column during the flight.
    struct Near {
        int alien, x, y, frame;  // frame 2: not drawn yet
    };
    std::array<Near, ALIEN_COUNT + 1> near{};
    std::array<std::int8_t, ALIEN_COUNT + 1> slot;
    slot.fill(-1);
    int count = 0;
    for (int i = 1; i <= ALIEN_COUNT; ++i) {
        if (!s.alienAlive[i]) continue;
        if (s.alienX[i] - reach > column || s.alienX[i] + (k.ALIEN_WIDTH - 1) + reach < column) continue;
        int frame = i <= s.marchIndex ? s.marchFrame : s.marchFrame ^ 1;
        if (firstPass_ && i > s.marchIndex) frame = 2;
        slot[i] = std::int8_t(count);
        near[count++] = {i, s.alienX[i], s.alienY[i], frame};
    }
    std::uint8_t shield = std::uint8_t(k.COLOR_SHIELD);
    const RowBand shields = shieldRows(k);
    const int start = shotStartRow(k, cannonRow(k));
    for (int t = 1;; ++t) {
        int y = start - k.SHOT_SPEED * t;
        if (y < k.SHIP_Y) return ShotEnd::Nothing;
        if (t <= MARCH_AHEAD) {
            const MarchTick& m = march_[t];
            if (m.moved && slot[m.moved] >= 0) {
                Near& a = near[slot[m.moved]];
                a.x = m.x;
                a.y = m.y;
                a.frame = m.frame;
            }
        }
        for (int j = 0; j < count; ++j) {
            const Near& a = near[j];
            int c = column - a.x;
            if (a.frame > 1 || c < 0 || c >= k.ALIEN_WIDTH) continue;
            for (int row : {y - a.y, y + SHOT_LOWER_PROBE - a.y})
                if (row >= 0 && row < SHAPE_ROWS && ((alienRows_[a.alien][a.frame][row] >> c) & 1))
                    return ShotEnd::Alien;
        }
        if (shields.contains(y) && readScreen(column, y) == shield) return ShotEnd::Shield;
        if (s.shipActive && s.shipMoveTimer > 0) {
            int moves = t >= s.shipMoveTimer ? (t - s.shipMoveTimer) / SHIP_MOVE_TICKS + 1 : 0;
            int sx = s.shipX + s.shipStepX * moves;
            int c = column - sx;
            if (sx >= shipLeftmost(k) && sx <= shipRightmost(k) && c >= 0 && c < k.SHIP_WIDTH)
                for (int row : {y - k.SHIP_Y, y + SHOT_LOWER_PROBE - k.SHIP_Y})
                    if (row >= 0 && row < SHAPE_ROWS && ((shipRows_[row] >> c) & 1)) return ShotEnd::Ship;
        }
    }
}

// Ticks before a shot can leave: the shot in flight must have risen past
// the ship's row, or the explosion run out, and then the fire key be seen up
// on one tick and down on the next.
int Autopilot::ticksBeforeShot() const {
    const GameState& s = game_.s;
    const GameConstants& k = game_.k;
    if (s.shotActive) return (s.shotY - k.SHIP_Y) / k.SHOT_SPEED + REARM_TICKS;
    if (s.alienExplosionTimer) return s.alienExplosionTimer + REARM_TICKS;
    return s.fireReady ? 0 : 1;
}

// Where the alien stands t ticks from now: from the predicted march while it
// reaches, after that drifting on at the march's average speed, turning less
// than a step past an edge.
int Autopilot::alienXAt(int alien, int t) const {
    const GameState& s = game_.s;
    const GameConstants& k = game_.k;
    int x = s.alienX[alien];
    const int last = std::min(t, MARCH_AHEAD);
    for (int i = lastMoveOf_[alien]; i > 0; i = march_[i].previousMove)
        if (i <= last) {
            x = march_[i].x;
            break;
        }
    if (t > MARCH_AHEAD) {
        x += simStepX_ * (t - MARCH_AHEAD) / std::max<int>(s.aliensLeft, 1);
        const int past = std::abs(simStepX_) - 1;
        x = std::clamp(x, marchLeftEdge(k) - past, marchRightEdge(k) + past);
    }
    return x;
}

// Ticks a shot fired now takes to rise to something whose middle row is y.
int Autopilot::shotFlightTo(int y) const {
    const GameConstants& k = game_.k;
    const int firstShotRow = shotStartRow(k, cannonRow(k)) - k.SHOT_SPEED;
    return std::max(1, (firstShotRow - y) / k.SHOT_SPEED);
}

// The cannon x from which a shot meets the alien where it will be by then,
// the nearest of its aim columns that no shield covers (a covered one only
// when it has no other): aimed once for the time the walk there takes, and
// again for the walk to that first aim.
Autopilot::Target Autopilot::aimAtAlien(int alien, int wait) const {
    const GameState& s = game_.s;
    const GameConstants& k = game_.k;
    const int cannon = s.cannonX, middle = cannonMiddle(k);
    const int flight = shotFlightTo(s.alienY[alien] + k.ALIEN_HEIGHT / 2);
    Target aim{true, cannon, true};
    for (int pass = 0; pass < 2; ++pass) {
        const int xa = alienXAt(alien, wait + std::abs(aim.cannonX - cannon) + flight);
        int bestDistance = NO_COST;
        Target pick = aim;
        // The aim columns from the left, one set bit at a time.
        for (unsigned columns = alienAimColumns_[alien]; columns != 0; columns &= columns - 1) {
            const int p = xa + std::countr_zero(columns) - middle;
            if (p < k.CANNON_MIN_X || p > k.CANNON_MAX_X) continue;
            const bool shielded = shieldInColumn(p + middle);
            const int distance = std::abs(p - cannon) + (shielded ? SHIELDED_COLUMN_COST : 0);
            if (distance < bestDistance) {
                bestDistance = distance;
                pick = {true, p, shielded};
            }
        }
        if (bestDistance == NO_COST) break;
        aim = pick;
    }
    return aim;
}

// The lowest living alien of each column, from the left, and the lowest row
// any of them stands on (−1 when none is alive).
Autopilot::LowestAliens Autopilot::lowestAliens() const {
    const GameState& s = game_.s;
    LowestAliens lowest;
    for (int c = 0; c < FORMATION_COLUMNS; ++c)
        for (int r = 0; r < FORMATION_ROWS; ++r) {
            const int a = alienIndex(r, c);
            if (!s.alienAlive[a]) continue;
            lowest.aliens[std::size_t(lowest.count++)] = a;
            lowest.lowestY = std::max<int>(lowest.lowestY, s.alienY[a]);
            break;
        }
    return lowest;
}

// The cheapest of the lowest aliens to shoot at, and its cost: the walk to
// its aim, more for each row it stands above the lowest, and more again when
// the only way to it is through a shield.
Autopilot::Choice Autopilot::bestAlien(const LowestAliens& lowest, int wait) const {
    const GameState& s = game_.s;
    const GameConstants& k = game_.k;
    const int cannon = s.cannonX;
    // With few aliens left the formation sweeps the whole playfield quickly:
    // waiting where the cannon is beats chasing.
    const bool waitHere = s.aliensLeft <= FEW_ALIENS_LEFT && !shieldInColumn(cannon + cannonMiddle(k));
    Choice best;
    for (int j = 0; j < lowest.count; ++j) {
        const int a = lowest.aliens[std::size_t(j)];
        const Target aim = waitHere ? Target{true, cannon, false} : aimAtAlien(a, wait);
        const int rowsAbove = (lowest.lowestY - s.alienY[a] + FORMATION_ROW_PITCH / 2) / FORMATION_ROW_PITCH;
        const int cost =
            std::abs(aim.cannonX - cannon) + ROW_ABOVE_COST * rowsAbove + (aim.throughShield ? THROUGH_SHIELD_COST : 0);
        if (cost < best.cost) best = {aim, cost};
    }
    return best;
}

// The cannon x from which a shot meets the mystery ship, while the
// formation is not yet low; none when the ship will have left by then, when
// a shield covers that column or an alien may come over it.
std::optional<int> Autopilot::aimAtShip(int lowestY, int wait) const {
    const GameState& s = game_.s;
    const GameConstants& k = game_.k;
    if (!s.shipActive || s.shipMoveTimer <= 0 || lowestY >= cannonRow(k) - SHIP_CHASE_MARGIN) return std::nullopt;
    const int cannon = s.cannonX, middle = cannonMiddle(k);
    const int flight = shotFlightTo(k.SHIP_Y + k.SHIP_HEIGHT / 2);
    int target = cannon;
    // Aimed three times, each for the walk to the aim before.
    for (int pass = 0; pass < 3; ++pass) {
        const int t = wait + std::abs(target - cannon) + flight;
        const int moves = t >= s.shipMoveTimer ? (t - s.shipMoveTimer) / SHIP_MOVE_TICKS + 1 : 0;
        const int sx = s.shipX + s.shipStepX * moves;
        if (sx < shipLeftmost(k) || sx > shipRightmost(k)) return std::nullopt;
        target = sx + k.SHIP_WIDTH / 2 - middle;
    }
    if (target < k.CANNON_MIN_X || target > k.CANNON_MAX_X || shieldInColumn(target + middle)) return std::nullopt;
    const int column = target + middle;
    for (int i = 1; i <= ALIEN_COUNT; ++i)
        if (s.alienAlive[i] && s.alienX[i] - SHIP_SHOT_CLEARANCE <= column &&
            s.alienX[i] + (k.ALIEN_WIDTH - 1) + SHIP_SHOT_CLEARANCE >= column)
            return std::nullopt;
    return target;
}

// The target of this tick: the cheapest alien, or the mystery ship when it
// is nearer than that by less than its preference.
Autopilot::Target Autopilot::chooseTarget() const {
    const int wait = ticksBeforeShot();
    const LowestAliens lowest = lowestAliens();
    const Choice alien = bestAlien(lowest, wait);
    if (const std::optional<int> ship = aimAtShip(lowest.lowestY, wait)) {
        const int cost = std::abs(*ship - game_.s.cannonX) - SHIP_PREFERENCE;
        if (cost < alien.cost) return {true, *ship, false};
    }
    return alien.target;
}

// The move of this tick (−1, 0 or +1) towards `target` that keeps the cannon
// clear of every bomb that can reach it in the ticks looked ahead.
int Autopilot::chooseMove(int target) {
    const GameState& s = game_.s;
    const GameConstants& k = game_.k;
    int p0 = s.cannonX;
    int base = p0 - WINDOW_CENTRE;
    // Positions base + b for bits b of a mask; valid: within the cannon's travel.
    int low = std::max(0, k.CANNON_MIN_X - base), high = std::min(63, k.CANNON_MAX_X - base);
    std::uint64_t valid = low > high ? 0 : (~std::uint64_t(0) >> (63 - (high - low))) << low;

    // danger[t]: positions that a bomb strikes on tick t (the cannon as it
    // stands after t − 1 moves).
    std::array<std::uint64_t, DODGE_AHEAD + 2> danger{};
    std::uint8_t shield = std::uint8_t(k.COLOR_SHIELD);
    const int cannonY = cannonRow(k);
    constexpr int BOMB_READS = BOMB_BOTTOM + 1;  // the row a bomb reads, below its top row
    const std::uint8_t* screen = static_cast<const Machine&>(machine_).screen();
    const RowBand shields = shieldRows(k), cannonRows(cannonY, k.CANNON_HEIGHT);
    auto addBomb = [&](int bx, int by, int speed, int fromTick) {
        // Nothing can stop it or be struck before its lower edge reaches the shields' top.
        int skip = std::max(0, (shields.top - BOMB_READS - by) / speed - 1);
        int y = by + skip * speed;
        // The cannon positions its two outer columns strike, as shifts of a cannon row.
        const int strikeLeft = bx - (k.CANNON_WIDTH - 1) - base, strikeRight = strikeLeft + BOMB_RIGHT;
        for (int t = fromTick + skip; t <= DODGE_AHEAD; ++t) {
            y += speed;
            if (y > BOMB_LOWEST_TOP) return;
            const int below = y + BOMB_READS;
            if (shields.contains(below) &&
                (pixelAt(screen, bx, below) == shield || pixelAt(screen, bx + BOMB_RIGHT, below) == shield))
                return;
            if (cannonRows.contains(below)) {
                const std::uint64_t rev = cannonRowsReversed_[std::size_t(below - cannonY)];
                danger[std::size_t(t)] |= shifted(rev, strikeLeft) | shifted(rev, strikeRight);
            }
        }
    };
    for (int i = 1; i <= s.bombLimit && i <= BOMB_SLOTS; ++i)
        if (s.bombActive[i]) addBomb(s.bombX[i], s.bombY[i], bombSpeed(s.bombKind[i]), 1);

    // The bombs that the aliens about to move could drop.
    if (bombMayDrop(s) && s.aliensLeft > 0) {
        std::array<std::int16_t, ALIEN_COUNT + 1> x = s.alienX, y = s.alienY;
        for (int t = 1; t <= DODGE_AHEAD; ++t) {
            const MarchTick& m = march_[t];
            if (m.moved) {
                x[m.moved] = m.x;
                y[m.moved] = m.y;
            }
            int d = m.dropper;
            if (d < 1 || d > ALIEN_COUNT) continue;
            const int bx = bombDropX(x[d]), by = bombDropY(k, y[d]);
            if (by + bombSpeed(BOMB_FAST) * (DODGE_AHEAD - t + 1) < cannonY - BOMB_READS) continue;
            if (blockedBelow(s, d)) continue;
            addBomb(bx, by, bombSpeed(BOMB_SLOW), t);
            addBomb(bx, by, bombSpeed(BOMB_FAST), t);
        }
    }

    int options[3];
    if (target < p0) options[0] = -1, options[1] = 0, options[2] = 1;
    else if (target > p0) options[0] = 1, options[1] = 0, options[2] = -1;
    else options[0] = 0, options[1] = -1, options[2] = 1;

    for (int horizon = DODGE_AHEAD; horizon >= 2; --horizon) {
        std::uint64_t good = valid;
        for (int m = horizon - 1; m >= 1; --m) good = valid & ~danger[m + 1] & (good | (good << 1) | (good >> 1));
        for (int move : options) {
            int p1 = std::clamp(p0 + move, int(k.CANNON_MIN_X), int(k.CANNON_MAX_X));
            if ((good >> (p1 - base)) & 1) return p1 - p0;
        }
    }
    return options[0];
}

void Autopilot::onRefresh(std::int64_t refresh) {
    const GameState& s = game_.s;
    Keyboard& keyboard = machine_.keyboard();
    if (s.lives == 0 || s.gameOver) {
        // Between games: a key about a second after the game ended (keys
        // typed while "GAME OVER" is spelled out are discarded; the next one comes a second later).
        keyboard.setShiftState(0);
        if (++idleRefreshes_ >= ATTRACT_DELAY) {
            keyboard.type(KeyCode{' ', 0x39});
            idleRefreshes_ = 0;
        }
        return;
    }
    idleRefreshes_ = 0;
    if (s.marchIndex == 0) firstPass_ = true;
    else if (s.marchIndex < lastMarchIndex_) firstPass_ = false;
    lastMarchIndex_ = s.marchIndex;
    if (!shapesKnown_) learnShapes();
    if (!shapesKnown_ || s.cannonHit) {
        keyboard.setShiftState(0);
        return;
    }

    predictMarch();
    predictedAt_ = refresh;
    lookAtShields();
    Target target = chooseTarget();
    int move = chooseMove(target.valid ? target.cannonX : s.cannonX);
    int p1 = std::clamp(s.cannonX + move, int(game_.k.CANNON_MIN_X), int(game_.k.CANNON_MAX_X));
    bool fire = false;
    if (s.fireReady && firingAllowed(s)) {
        ShotEnd end = predictShot(p1 + cannonMiddle(game_.k));
        fire = end == ShotEnd::Alien || end == ShotEnd::Ship ||
               (end == ShotEnd::Shield && target.valid && target.throughShield && std::abs(p1 - target.cannonX) <= 1);
    }
    std::uint8_t keys = 0;
    if (move < 0) keys |= SHIFT_BIT_CTRL;
    if (move > 0) keys |= SHIFT_BIT_ALT;
    if (fire) keys |= SHIFT_BIT_RIGHT;
    keyboard.setShiftState(keys);
}

PlayTally::PlayTally() { fillGeometryAndColours(k_); }

void PlayTally::observe(const GameState& s) {
    bool running = s.lives != 0 && !s.gameOver;
    if (running && !inGame_) {
        inGame_ = true;
        ++gamesStarted;
        landing_ = false;
        lastLives_ = s.lives;
        lastCannonHit_ = s.cannonHit;
        lastWaveCleared_ = s.waveCleared;
        lastShipExploding_ = s.shipExploding;
    }
    if (inGame_) {
        if (s.cannonHit && !lastCannonHit_) {
            ++cannonsLost;
            landing_ = false;
            for (int i = 1; i <= ALIEN_COUNT; ++i)
                if (s.alienAlive[i] && belowLandingLine(k_, s, s.alienY[i])) landing_ = true;
        }
        if (s.lives > lastLives_) ++extraLives;
        if (s.waveCleared && !lastWaveCleared_) ++wavesCleared;
        if (s.shipExploding && !lastShipExploding_) ++shipsHit;
        bestScore = std::max(bestScore, s.score);
        highestWave = std::max<int>(highestWave, s.wave);
        if (s.gameOver) {
            inGame_ = false;
            ++gamesFinished;
            if (landing_) ++lostToLanding;
            else ++lostToBombs;
        }
    }
    lastLives_ = s.lives;
    lastCannonHit_ = s.cannonHit;
    lastWaveCleared_ = s.waveCleared;
    lastShipExploding_ = s.shipExploding;
}

}  // namespace retrace
