// SPDX-License-Identifier: GPL-2.0-or-later
#include "game/cannon.hpp"

#include "game/arith.hpp"
#include "game/game.hpp"
#include "game/march.hpp"
#include "game/score.hpp"
#include "game/ship.hpp"
#include "graphics/raster.hpp"
#include "graphics/shields.hpp"
#include "input/input.hpp"
#include "sound/effects.hpp"

namespace retrace {

namespace {

// Aliens own palette entries 1..110, two per alien (upper and lower colour).
bool isAlienColour(std::int16_t c) { return c >= 1 && c <= 2 * ALIEN_COUNT; }
std::int16_t alienOfColour(std::int16_t c) { return std::int16_t((c - 1) / 2 + 1); }

void drawShot(Game& g, std::int16_t colour) {
    drawLine(g.machine, g.s.shotX, g.s.shotY, g.s.shotX, w16(g.s.shotY + g.k.SHOT_LENGTH), colour);
}

// The alien's points by row: the two lowest rows 10, the two middle rows 20,
// the top row 30.
std::int16_t rowPoints(std::int16_t i) {
    int row = (i - 1) / FORMATION_COLUMNS;
    return std::int16_t(10 * (row / 2 + 1));
}

void fire(Game& g) {
    GameState& s = g.s;
    s.shotX = w16(s.cannonX + cannonMiddle(g.k));
    s.shotY = shotStartRow(g.k, s.cannonY);
    s.shotSoundOn = g.k.FLAG_TRUE;
    s.shotSoundTimer = SHOT_SOUND_STEPS;
    s.shotActive = g.k.FLAG_TRUE;
    s.shotsFired = w16(s.shotsFired + 1);
}

}  // namespace

void eraseCannon(Game& g) {
    const GameState& s = g.s;
    fillBox(g.machine, s.cannonX, s.cannonY, w16(s.cannonX + g.k.CANNON_WIDTH - 1),
            w16(s.cannonY + g.k.CANNON_HEIGHT - 1), g.k.COLOR_BACKGROUND);
}

void moveCannon(Game& g) {
    const GameConstants& k = g.k;
    GameState& s = g.s;
    s.shiftState = readShiftState(g);
    eraseCannon(g);
    // Left first, then right: with both held the moves cancel, except at a
    // limit, where only the move away from it happens.
    if (s.cannonX > k.CANNON_MIN_X && (s.shiftState & SHIFT_CTRL)) s.cannonX = w16(s.cannonX - 1);
    if (s.cannonX < k.CANNON_MAX_X && (s.shiftState & SHIFT_ALT)) s.cannonX = w16(s.cannonX + 1);
    putBlock(g.machine, s.cannonX, s.cannonY, g.sprites.cannonImage, 0);

    const bool fireAllowed = firingAllowed(s);
    if (fireAllowed && s.fireReady && (s.shiftState & SHIFT_RIGHT)) fire(g);
    // Recomputed after firing: a shot needs the key seen up on a tick when
    // firing would have been allowed, so holding it fires once.
    s.fireReady = flag(firingAllowed(s) && !(s.shiftState & SHIFT_RIGHT));
}

void moveShot(Game& g) {
    const GameConstants& k = g.k;
    GameState& s = g.s;
    drawShot(g, k.COLOR_BACKGROUND);
    s.shotY = w16(s.shotY - k.SHOT_SPEED);
    if (s.shotSoundOn) stepShotSound(g);
    if (s.shotY < k.SHIP_Y) {
        s.shotActive = k.FLAG_FALSE;
        return;
    }

    const std::int16_t upper = readPixel(g.machine, s.shotX, s.shotY);
    const std::int16_t lower = readPixel(g.machine, s.shotX, w16(s.shotY + SHOT_LOWER_PROBE));
    if (isAlienColour(upper) || isAlienColour(lower)) {
        s.shotSoundOn = k.FLAG_FALSE;
        g.fm.noteOff(k.VOICE_SHOT);
        destroyAlien(g, alienOfColour(isAlienColour(upper) ? upper : lower));
        s.shotActive = k.FLAG_FALSE;
    } else if (upper == k.COLOR_SHIELD) {
        erodeShield(g, s.shotX, s.shotY);
        s.shotSoundOn = k.FLAG_FALSE;
        g.fm.noteOff(k.VOICE_SHOT);
        s.shotActive = k.FLAG_FALSE;
    } else if (upper == k.COLOR_SHIP || lower == k.COLOR_SHIP) {
        hitShip(g);
    } else {
        drawShot(g, k.COLOR_SHOT);
    }
}

void destroyAlien(Game& g, std::int16_t i) {
    const GameConstants& k = g.k;
    GameState& s = g.s;
    s.alienAlive[std::size_t(i)] = k.FLAG_FALSE;
    s.aliensLeft = w16(s.aliensLeft - 1);
    const std::int16_t x = s.alienX[std::size_t(i)], y = s.alienY[std::size_t(i)];
    s.alienExplosionX = x;
    s.alienExplosionY = y;
    fillBox(g.machine, x, y, w16(x + k.ALIEN_WIDTH - 1), w16(y + k.ALIEN_HEIGHT - 1), k.COLOR_BACKGROUND);
    // The explosion is drawn in the colour band the march would draw the alien in.
    std::int16_t frame = 2;
    if (y < k.SHIELD_TOP - k.ALIEN_HEIGHT) frame = 0;
    else if (y < k.SHIELD_TOP) frame = 1;
    putBlock(g.machine, x, y, g.sprites.alienBlastImages, frame);
    s.alienExplosionTimer = k.ALIEN_EXPLOSION_TICKS;
    // The march speeds up as the formation thins; the last alien silences it.
    if (s.aliensLeft == 0) g.fm.noteOff(k.VOICE_MARCH);
    else s.marchNoteTicks = marchNoteLength(s.aliensLeft);
    addPoints(g, rowPoints(i));
}

}  // namespace retrace
