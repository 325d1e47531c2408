// SPDX-License-Identifier: GPL-2.0-or-later
#include "game/ship.hpp"

#include <cmath>
#include <string>

#include "game/arith.hpp"
#include "game/game.hpp"
#include "game/score.hpp"
#include "graphics/raster.hpp"
#include "graphics/text.hpp"
#include "input/input.hpp"
#include "sound/effects.hpp"

namespace retrace {

namespace {

constexpr std::int16_t SHIP_LAUNCH_TICK = 1750;
// With this many aliens left or fewer no ship is launched.
constexpr std::int16_t SHIP_FEWEST_ALIENS = 9;
// A ship comes from the left when r exceeds this: one time in two.
constexpr float SHIP_FROM_LEFT = 0.5f;
constexpr std::int16_t SHIP_POINTS_TICKS = 120;
// The erased points: three text cells and one column more, two rows below
// the glyphs, 25 × 10 whatever the number of digits.
constexpr int POINTS_BOX_WIDTH = 3 * TEXT_PITCH + 1;
constexpr int POINTS_BOX_HEIGHT = 10;
// The lucky shot: the 23rd of a wave on its first ship, the 15th since the
// last hit on any later one, scores 300.
constexpr std::int16_t LUCKY_SHOT_FIRST_SHIP = 23;
constexpr std::int16_t LUCKY_SHOT_LATER_SHIP = 15;
constexpr std::int16_t LUCKY_SHOT_POINTS = 300;

void eraseShip(Game& g) {
    const std::int16_t x = g.s.shipX;
    fillBox(g.machine, x, g.k.SHIP_Y, w16(x + g.k.SHIP_WIDTH - 1), w16(g.k.SHIP_Y + g.k.SHIP_HEIGHT - 1),
            g.k.COLOR_BACKGROUND);
}

bool luckyShot(const GameState& s) {
    return (s.shotsFired == LUCKY_SHOT_FIRST_SHIP && s.shipsLaunched == 1) ||
           (s.shotsFired == LUCKY_SHOT_LATER_SHIP && s.shipsLaunched >= 2);
}

// The columns of an image left on the screen by a wave change: the run of
// columns around x with ship colour on the ship's rows, short of the box of
// a ship in flight.
struct StrayImage {
    std::int16_t first, last;
};

bool strayColumn(const Game& g, int x) {
    const GameConstants& k = g.k;
    const GameState& s = g.s;
    if (s.shipActive && x >= s.shipX && x < s.shipX + k.SHIP_WIDTH) return false;
    for (int y = k.SHIP_Y; y < k.SHIP_Y + k.SHIP_HEIGHT; ++y)
        if (readPixel(g.machine, w16(x), w16(y)) == k.COLOR_SHIP) return true;
    return false;
}

StrayImage strayImageAt(const Game& g, std::int16_t x) {
    StrayImage image{x, x};
    while (strayColumn(g, image.first - 1)) --image.first;
    while (strayColumn(g, image.last + 1)) ++image.last;
    return image;
}

// Only the image's own pixels go: points on show beside it stay.
void eraseStrayImage(Game& g, StrayImage image) {
    const GameConstants& k = g.k;
    for (int x = image.first; x <= image.last; ++x)
        for (int y = k.SHIP_Y; y < k.SHIP_Y + k.SHIP_HEIGHT; ++y)
            if (readPixel(g.machine, w16(x), w16(y)) == k.COLOR_SHIP)
                setPixel(g.machine, w16(x), w16(y), k.COLOR_BACKGROUND);
}

void choosePoints(Game& g) {
    GameState& s = g.s;
    s.shipPoints = luckyShot(s) ? LUCKY_SHOT_POINTS : randomShipPoints(randomUnit(g));
}

// The ship at shipX is hit: it goes, its points are written where it was and
// shown for 120 ticks. The ship's voice sounds on until the next tick.
void shootDown(Game& g) {
    const GameConstants& k = g.k;
    GameState& s = g.s;
    eraseShip(g);
    choosePoints(g);
    drawText(g, w16(s.shipX - k.PLAYFIELD_LEFT), k.SHIP_Y, std::to_string(s.shipPoints));
    addPoints(g, s.shipPoints);
    s.shipActive = k.FLAG_FALSE;
    s.shipExploding = k.FLAG_TRUE;
    s.shipExplosionTimer = SHIP_POINTS_TICKS;
    s.shipNote = SHIP_WARBLE_BOTTOM;
    s.shotActive = k.FLAG_FALSE;
    s.shotsFired = 0;
}

}  // namespace

std::int16_t randomShipPoints(float r) {
    // In extended precision 3r + 1 stays below 4 for every r below 1.
    return std::int16_t(50 * int(std::floor(3.0L * (long double)r + 1.0L)));
}

void launchShip(Game& g) {
    const GameConstants& k = g.k;
    GameState& s = g.s;
    if (s.shipActive || s.shipExploding) return;
    if (s.shipClock != SHIP_LAUNCH_TICK) return;
    if (!(s.aliensLeft > SHIP_FEWEST_ALIENS)) return;
    if (randomUnit(g) > SHIP_FROM_LEFT) {
        s.shipX = shipLeftmost(k);
        s.shipStepX = 1;
    } else {
        s.shipX = shipRightmost(k);
        s.shipStepX = -1;
    }
    s.shipNote = SHIP_WARBLE_TOP;
    s.shipMoveTimer = 1;
    s.shipActive = k.FLAG_TRUE;
    s.shipsLaunched = w16(s.shipsLaunched + 1);
}

void moveShip(Game& g) {
    const GameConstants& k = g.k;
    GameState& s = g.s;
    if (!s.shipActive) return;
    s.shipMoveTimer = w16(s.shipMoveTimer - 1);
    if (s.shipMoveTimer != 0) return;
    eraseShip(g);
    s.shipX = w16(s.shipX + s.shipStepX);
    if (s.shipX > shipRightmost(k) || s.shipX < shipLeftmost(k)) {
        // Gone off the playfield: the clock starts again towards the next ship.
        g.fm.noteOff(k.VOICE_SHIP);
        s.shipActive = k.FLAG_FALSE;
        s.shipClock = 0;
        return;
    }
    putBlock(g.machine, s.shipX, k.SHIP_Y, g.sprites.shipImage, 0);
    playShipFlight(g);
    s.shipMoveTimer = SHIP_MOVE_TICKS;
}

void hitShip(Game& g) {
    const GameConstants& k = g.k;
    GameState& s = g.s;
    const bool inShipBox = s.shotX >= s.shipX && s.shotX < s.shipX + k.SHIP_WIDTH;
    if (s.shipActive && inShipBox) {
        shootDown(g);
        return;
    }
    // Any other ship colour belongs to an image that a wave change left on
    // the screen. It goes where it is, whatever shipX says, so that it can
    // score only once.
    const StrayImage stray = strayImageAt(g, s.shotX);
    eraseStrayImage(g, stray);
    if (s.shipActive || s.shipExploding) {
        // shipX belongs to the flying ship or to the points on show: the
        // image scores, but nothing else of the ship changes.
        choosePoints(g);
        addPoints(g, s.shipPoints);
        s.shotActive = k.FLAG_FALSE;
        s.shotsFired = 0;
        return;
    }
    // Its points are shown where it stood; an image still at shipX keeps it.
    if (stray.first < s.shipX || stray.last >= s.shipX + k.SHIP_WIDTH) s.shipX = stray.first;
    shootDown(g);
}

void showShipPoints(Game& g) {
    const GameConstants& k = g.k;
    GameState& s = g.s;
    if (!s.shipExploding) return;
    s.shipExplosionTimer = w16(s.shipExplosionTimer - 1);
    if (s.shipExplosionTimer == 0) {
        fillBox(g.machine, s.shipX, k.SHIP_Y, w16(s.shipX + POINTS_BOX_WIDTH - 1),
                w16(k.SHIP_Y + POINTS_BOX_HEIGHT - 1), k.COLOR_BACKGROUND);
        g.fm.noteOff(k.VOICE_SHIP);
        s.shipClock = 0;
        s.shipExploding = k.FLAG_FALSE;
    } else {
        playShipPoints(g);
    }
}

}  // namespace retrace
