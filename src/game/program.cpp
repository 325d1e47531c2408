// SPDX-License-Identifier: GPL-2.0-or-later
#include "game/program.hpp"

#include "game/attract.hpp"
#include "game/game.hpp"
#include "game/waves.hpp"
#include "graphics/display.hpp"
#include "graphics/raster.hpp"
#include "graphics/shields.hpp"
#include "graphics/sprites.hpp"
#include "input/input.hpp"
#include "sound/effects.hpp"

namespace retrace {

void startUp(Game& g) {
    seedRandom(g, clockSeconds(g));
    setDisplayMode(g);
    fillGeometryAndColours(g.k);
    programColourPlan(g);
    createSpriteStores(g);
    fillSplashTables(g);
    // The voice numbers are zero until this call, and the set-up loop below takes its bounds from
    // them.
    fillVoices(g.k);
    // The march notes head the pattern stream; the sprite build reads the rest.
    for (auto& note : g.s.marchNotes) note = g.patterns.nextHex();
    g.fm.resetFm();
    // Reaches every voice only while their numbers run without a gap from VOICE_MARCH to
    // VOICE_CANNON_HIT.
    for (std::int16_t voice = g.k.VOICE_MARCH; voice <= g.k.VOICE_CANNON_HIT; ++voice) g.fm.setupVoice(voice);
    setVoiceLevels(g);
    // Run before the march notes are read, this would take the hex digits meant for them.
    buildSprites(g);
}

void runMainLoop(Game& g) {
    g.s.timingBarOn = g.k.FLAG_FALSE;
    g.s.score = 0;
    g.s.highScore = 0;
    while (!g.s.quitRequested) {
        clearScreen(g);
        runAttractScreen(g);
        // Tested again because a quit can be requested during the attract screen, after the loop's
        // own test.
        if (!g.s.quitRequested) startGame(g);
        runWaves(g);
    }
}

void shutDown(Game& g) {
    // Needs the voice numbers from startUp: with both bounds still zero, only voice 0 would be
    // silenced.
    for (std::int16_t voice = g.k.VOICE_MARCH; voice <= g.k.VOICE_CANNON_HIT; ++voice) g.fm.noteOff(voice);
    g.fm.resetFm();
    g.machine.restoreDisplayMode();
}

void runProgram(Game& g) {
    startUp(g);
    runMainLoop(g);
    shutDown(g);
}

}  // namespace retrace
