// SPDX-License-Identifier: GPL-2.0-or-later
#include "game/waves.hpp"

#include "game/arith.hpp"
#include "game/attract.hpp"
#include "game/bombs.hpp"
#include "game/cannon.hpp"
#include "game/game.hpp"
#include "game/march.hpp"
#include "game/score.hpp"
#include "game/ship.hpp"
#include "graphics/display.hpp"
#include "graphics/raster.hpp"
#include "graphics/shields.hpp"
#include "input/input.hpp"
#include "sound/effects.hpp"

namespace retrace {

namespace {

// Ticks the end-of-wave delay counts before the next wave may begin.
constexpr std::int16_t CLEAR_DELAY_TICKS = 200;
// The pause once a wave is laid out, and the one after it is cleared.
constexpr float WAVE_START_SECONDS = 0.6f;
constexpr float WAVE_END_SECONDS = 0.9f;

// The formation's start: alien i = 11r + c + 1 in row r (0 at the bottom) and
// column c; the bottom row starts at 103 in wave 1 and a row pitch lower each
// wave, down to 173 in the last.
void placeFormation(Game& g) {
    const GameConstants& k = g.k;
    GameState& s = g.s;
    for (int r = 0; r < FORMATION_ROWS; ++r)
        for (int c = 0; c < FORMATION_COLUMNS; ++c) {
            int i = alienIndex(r, c);
            s.alienX[i] = w16(k.CANNON_WIDTH + k.CANNON_MIN_X + FORMATION_COLUMN_PITCH * c);
            s.alienY[i] = w16(s.cannonY - FORMATION_ROW_PITCH * (LAST_WAVE - s.wave) - FORMATION_ROW_PITCH * r -
                              k.ALIEN_HEIGHT - FORMATION_CLEARANCE);
            s.alienAlive[i] = k.FLAG_TRUE;
        }
}

}  // namespace

void runAlienExplosionTimer(Game& g) {
    const GameConstants& k = g.k;
    GameState& s = g.s;
    s.alienExplosionTimer = w16(s.alienExplosionTimer - 1);
    playAlienExplosion(g, s.alienExplosionTimer);
    if (s.alienExplosionTimer != 0) return;
    g.fm.noteOff(k.VOICE_ALIEN_HIT);
    fillBox(g.machine, s.alienExplosionX, s.alienExplosionY, w16(s.alienExplosionX + k.ALIEN_WIDTH - 1),
            w16(s.alienExplosionY + k.ALIEN_HEIGHT - 1), k.COLOR_BACKGROUND);
    // Set in the same call that sees the timer reach 0, so runTick's hold on the march passes from
    // the timer to waveClearing without a gap.
    if (s.aliensLeft == 0) {
        s.waveClearing = k.FLAG_TRUE;
        s.clearDelay = 0;
    }
}

void runEndOfWaveDelay(Game& g) {
    const GameConstants& k = g.k;
    GameState& s = g.s;
    s.clearDelay = w16(s.clearDelay + 1);
    // The count is already 1 in the tick that ends the explosion, so 201 is reached 200 ticks
    // later. It runs on while a bomb, a shot or a cannon loss is pending.
    if (s.clearDelay > CLEAR_DELAY_TICKS && s.bombsActive == 0 && !s.cannonHit && !s.shotActive) {
        // Erased before setUpWave moves cannonX back to the start.
        eraseCannon(g);
        s.waveClearing = k.FLAG_FALSE;
        s.waveCleared = k.FLAG_TRUE;
    }
}

void drawGround(Game& g, std::int16_t show) {
    const GameConstants& k = g.k;
    drawLine(g.machine, k.PLAYFIELD_LEFT, GROUND_ROW, w16(k.PLAYFIELD_LEFT + k.PLAYFIELD_WIDTH - 1), GROUND_ROW,
             show ? k.COLOR_GROUND : k.COLOR_BACKGROUND);
}

void setUpWave(Game& g) {
    const GameConstants& k = g.k;
    GameState& s = g.s;
    drawGround(g, k.FLAG_TRUE);
    if (s.wave <= LAST_SHIELDED_WAVE) drawShields(g, k.FLAG_TRUE);
    if (s.bombLimit < BOMB_SLOTS) s.bombLimit = w16(s.bombLimit + 1);
    if (s.bombThreshold > LOWEST_BOMB_THRESHOLD) s.bombThreshold = w16(s.bombThreshold - 1);
    // The cannon is not drawn here: the first cannon step draws it.
    s.cannonX = k.CANNON_MIN_X;
    s.cannonY = cannonRow(k);
    s.fireReady = k.FLAG_FALSE;
    s.shipActive = k.FLAG_FALSE;
    // Nothing of the formation is drawn: each alien shows when the march first moves it.
    placeFormation(g);
    s.aliensLeft = ALIEN_COUNT;
    s.marchIndex = 0;
    s.marchFrame = 0;
    s.marchNoteIndex = 0;
    s.marchNoteTicks = FULL_NOTE_TICKS;
    s.marchNoteTimer = 1;
    s.marchNoteOn = k.FLAG_TRUE;
    s.marchStepX = MARCH_STEP_X;
    s.marchState = MARCH_SIDEWAYS;
    s.bombsActive = 0;
    for (int i = 1; i <= s.bombLimit; ++i) s.bombActive[i] = k.FLAG_FALSE;
    s.waveClearing = k.FLAG_FALSE;
    pauseSeconds(g, WAVE_START_SECONDS);
    s.shipClock = 0;
    s.shotsFired = 0;
    s.shipsLaunched = 0;
}

void runTick(Game& g) {
    GameState& s = g.s;
    waitRetrace(g);
    showTimingBar(g);
    if (s.alienExplosionTimer == 0 && !s.cannonHit && !s.waveClearing) marchStep(g);
    marchCadence(g);
    dropBomb(g);
    moveBombs(g);
    launchShip(g);
    moveShip(g);
    showShipPoints(g);
    if (!s.cannonHit) moveCannon(g);
    if (s.shotActive) moveShot(g);
    // Tested again after the bombs and the cannon have moved, so a hit made earlier in this tick
    // starts its loss at once.
    if (s.cannonHit) runCannonLoss(g);
    if (s.alienExplosionTimer != 0) runAlienExplosionTimer(g);
    if (s.waveClearing) runEndOfWaveDelay(g);
    hideTimingBar(g);
    endOfTickKeys(g);
    // Counted last, so launchShip sees the ticks completed. It wants exactly 1750: with 9 aliens
    // or fewer left at that count, the clock simply runs on.
    s.shipClock = w16(s.shipClock + 1);
}

void runWaves(Game& g) {
    const GameConstants& k = g.k;
    GameState& s = g.s;
    while (!s.gameOver && !s.quitRequested) {
        setUpWave(g);
        while (!s.waveCleared && !s.gameOver && !s.quitRequested) runTick(g);
        if (s.gameOver) showGameOver(g);
        if (s.waveCleared) {
            drawGround(g, k.FLAG_TRUE);
            drawShields(g, k.FLAG_FALSE);
            pauseSeconds(g, WAVE_END_SECONDS);
            s.wave = w16(s.wave + 1);
            if (s.wave > LAST_WAVE) s.wave = LAST_WAVE;
            s.waveCleared = k.FLAG_FALSE;
        }
    }
}

}  // namespace retrace
