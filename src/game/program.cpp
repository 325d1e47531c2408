// SPDX-License-Identifier: GPL-2.0-or-later
#include "game/program.hpp"

#include <stdexcept>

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
    fillVoices(g.k);
    // The march notes head the pattern stream; the sprite build reads the rest.
    for (auto& note : g.s.marchNotes) note = g.patterns.nextHex();
    g.fm.resetFm();
    for (std::int16_t voice = g.k.VOICE_MARCH; voice <= g.k.VOICE_CANNON_HIT; ++voice) g.fm.setupVoice(voice);
    setVoiceLevels(g);
    buildSprites(g);
}

namespace {

// The main loop's turns of attract screen and game, until quitting is requested.
void runGames(Game& g) {
    while (!g.s.quitRequested) {
        clearScreen(g);
        runAttractScreen(g);
        if (!g.s.quitRequested) startGame(g);
        runWaves(g);
    }
}

}  // namespace

void runMainLoop(Game& g) {
    g.s.timingBarOn = g.k.FLAG_FALSE;
    g.s.score = 0;
    g.s.highScore = g.startingHighScore;
    runGames(g);
}

void shutDown(Game& g) {
    for (std::int16_t voice = g.k.VOICE_MARCH; voice <= g.k.VOICE_CANNON_HIT; ++voice) g.fm.noteOff(voice);
    g.fm.resetFm();
    g.machine.restoreDisplayMode();
}

void runProgram(Game& g) {
    startUp(g);
    runMainLoop(g);
    shutDown(g);
}

void resumeProgram(Game& g) {
    const ProgramPoint at = g.position;
    g.position = ProgramPoint::Running;
    switch (at) {
    case ProgramPoint::Start:
        runProgram(g);
        return;
    case ProgramPoint::Running:
        throw std::logic_error("the program cannot be resumed between its waits");
    case ProgramPoint::Attract:
        // The rest of the main loop's turn: the attract screen, then the game.
        finishAttractScreen(g);
        if (!g.s.quitRequested) startGame(g);
        runWaves(g);
        break;
    case ProgramPoint::Tick:
        // The rest of the tick, of its wave, and of the game's waves.
        finishTick(g);
        finishWave(g);
        runWaves(g);
        break;
    }
    runGames(g);
    shutDown(g);
}

}  // namespace retrace
