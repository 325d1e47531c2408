// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "game/march.hpp"
#include "game/score.hpp"
#include "game/waves.hpp"
#include "graphics/raster.hpp"
#include "graphics/shields.hpp"
#include "support/waves_support.hpp"

namespace retrace {
namespace {

using test::countColour;
using test::countOnScreen;

constexpr std::array<int, 4> SHIELD_LEFT = {63, 119, 175, 231};

int alienColouredPixels(const Game& g) {
    int n = 0;
    for (int c = 1; c <= 2 * ALIEN_COUNT; ++c) n += countOnScreen(g, c);
    return n;
}

// Every shield pixel lies in one of the four shields' boxes, and each box has
// shield pixels in its outer columns and rows.
void expectShieldsInPlace(const Game& g) {
    const int colour = g.k.COLOR_SHIELD;
    int inside = 0;
    for (int x : SHIELD_LEFT) {
        inside += countColour(g, x, 156, x + 23, 171, colour);
        EXPECT_GT(countColour(g, x, 156, x, 171, colour), 0) << "left column of the shield at " << x;
        EXPECT_GT(countColour(g, x + 23, 156, x + 23, 171, colour), 0) << "right column of the shield at " << x;
        EXPECT_GT(countColour(g, x, 156, x + 23, 156, colour), 0) << "top row of the shield at " << x;
        EXPECT_GT(countColour(g, x, 171, x + 23, 171, colour), 0) << "bottom row of the shield at " << x;
    }
    EXPECT_EQ(countOnScreen(g, colour), inside) << "shield pixels outside the four shields";
}

TEST(WaveSetUp, FirstWaveHasGroundShieldsSteppedLimitsAndAnInvisibleFormation) {
    auto t = test::startedPlay();
    Game& g = t->game;
    const GameState& s = g.s;
    const std::int64_t before = t->machine.refresh();
    setUpWave(g);
    // 0.6 s of the clock, at 70.086 refreshes per second.
    EXPECT_GE(t->machine.refresh() - before, 42);
    EXPECT_LE(t->machine.refresh() - before, 45);

    EXPECT_EQ(s.bombLimit, 13);
    EXPECT_EQ(s.bombThreshold, 94);
    EXPECT_EQ(s.cannonX, 50);
    EXPECT_EQ(s.cannonY, 183);
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 11; ++c) {
            const int i = 11 * r + c + 1;
            EXPECT_EQ(s.alienX[i], 65 + 16 * c) << i;
            EXPECT_EQ(s.alienY[i], 103 - 14 * r) << i;
            EXPECT_EQ(s.alienAlive[i], -1) << i;
        }
    EXPECT_EQ(s.aliensLeft, 55);
    EXPECT_EQ(s.marchIndex, 0);
    EXPECT_EQ(s.marchStepX, 2);
    EXPECT_EQ(s.marchNoteTimer, 1);
    EXPECT_EQ(s.marchNoteOn, -1);
    EXPECT_EQ(s.marchNoteTicks, 12);

    EXPECT_EQ(countColour(g, 32, 199, 287, 199, g.k.COLOR_GROUND), 256);
    EXPECT_EQ(countOnScreen(g, g.k.COLOR_GROUND), 256) << "the ground spans x 32..287 only";
    expectShieldsInPlace(g);
    EXPECT_EQ(alienColouredPixels(g), 0) << "nothing of the formation is drawn at set-up";
    EXPECT_EQ(countOnScreen(g, g.k.COLOR_CANNON), 3 * countColour(g, 160, 12, 175, 20, g.k.COLOR_CANNON))
        << "the cannon is not drawn at set-up; only the three icons show its colour";
}

TEST(WaveSetUp, EachWaveStartsLowerAndOnlyWavesOneToFourHaveShields) {
    struct Case {
        std::int16_t wave, bombLimit, bombThreshold;
        int bottomRowY;
        bool shields;
        std::int16_t limitAfter, thresholdAfter;
    };
    for (const Case& c :
         {Case{1, 12, 95, 103, true, 13, 94}, Case{2, 13, 94, 117, true, 14, 93}, Case{4, 19, 81, 145, true, 20, 80},
          Case{5, 20, 80, 159, false, 20, 80}, Case{6, 20, 80, 173, false, 20, 80}}) {
        auto t = test::startedPlay();
        Game& g = t->game;
        g.s.wave = c.wave;
        g.s.bombLimit = c.bombLimit;
        g.s.bombThreshold = c.bombThreshold;
        setUpWave(g);
        EXPECT_EQ(g.s.alienY[1], c.bottomRowY) << "wave " << c.wave;
        EXPECT_EQ(g.s.alienY[55], c.bottomRowY - 56) << "wave " << c.wave;
        EXPECT_EQ(countOnScreen(g, g.k.COLOR_SHIELD) > 0, c.shields) << "wave " << c.wave;
        EXPECT_EQ(g.s.bombLimit, c.limitAfter) << "wave " << c.wave;
        EXPECT_EQ(g.s.bombThreshold, c.thresholdAfter) << "wave " << c.wave;
    }
}

// A wave set up over the state a played wave leaves: every field the set-up
// sets is set again, whatever it held; what it carries over stays.
TEST(WaveSetUp, FromAPlayedStateResetsWhatItSetsAndLeavesCarriedStateAlone) {
    auto t = test::startedPlay();
    Game& g = t->game;
    GameState& s = g.s;
    struct Field {
        const char* name;
        std::int16_t GameState::*field;
        std::int16_t played, afterSetUp;
    };
    const Field fields[] = {
        {"cannonX", &GameState::cannonX, 201, 50},
        {"cannonY", &GameState::cannonY, 17, 183},
        {"fireReady", &GameState::fireReady, -1, 0},
        {"shipActive", &GameState::shipActive, -1, 0},
        {"aliensLeft", &GameState::aliensLeft, 3, 55},
        {"marchIndex", &GameState::marchIndex, 40, 0},
        {"marchFrame", &GameState::marchFrame, 1, 0},
        {"marchNoteIndex", &GameState::marchNoteIndex, 3, 0},
        {"marchNoteTicks", &GameState::marchNoteTicks, 7, 12},
        {"marchNoteTimer", &GameState::marchNoteTimer, 5, 1},
        {"marchNoteOn", &GameState::marchNoteOn, 0, -1},
        {"marchStepX", &GameState::marchStepX, -2, 2},
        {"marchState", &GameState::marchState, 2, 0},
        {"bombsActive", &GameState::bombsActive, 3, 0},
        {"waveClearing", &GameState::waveClearing, -1, 0},
        {"shipClock", &GameState::shipClock, 1751, 0},
        {"shotsFired", &GameState::shotsFired, 14, 0},
        {"shipsLaunched", &GameState::shipsLaunched, 2, 0},
    };
    for (const Field& f : fields) s.*f.field = f.played;
    for (int i = 1; i <= ALIEN_COUNT; ++i) {
        s.alienAlive[i] = i % 7 == 0 ? -1 : 0;
        s.alienX[i] = std::int16_t(40 + i);
        s.alienY[i] = 150;
    }
    s.bombActive[3] = -1;
    s.bombX[3] = 77;
    s.bombActive[13] = -1;  // the limit steps from 12 to 13 first
    s.bombActive[14] = -1;
    s.alienExplosionTimer = 5;
    s.cannonHit = -1;
    s.shotActive = -1;
    s.shipExploding = -1;
    s.shipX = 123;
    setUpWave(g);
    for (const Field& f : fields) EXPECT_EQ(s.*f.field, f.afterSetUp) << f.name;
    for (int i = 1; i <= ALIEN_COUNT; ++i) {
        EXPECT_EQ(s.alienAlive[i], -1) << i;
        EXPECT_EQ(s.alienX[i], 65 + 16 * ((i - 1) % 11)) << i;
        EXPECT_EQ(s.alienY[i], 103 - 14 * ((i - 1) / 11)) << i;
    }
    EXPECT_EQ(s.bombActive[3], 0);
    EXPECT_EQ(s.bombActive[13], 0);
    EXPECT_EQ(s.bombActive[14], -1) << "slots above the limit are not touched";
    EXPECT_EQ(s.bombX[3], 77);
    EXPECT_EQ(s.alienExplosionTimer, 5);
    EXPECT_EQ(s.cannonHit, -1);
    EXPECT_EQ(s.shotActive, -1);
    EXPECT_EQ(s.shipExploding, -1);
    EXPECT_EQ(s.shipX, 123);
}

TEST(FrameLoop, TheExplosionHoldsTheMarchSoundsItsFallAndIsErasedWhenItRunsOut) {
    auto t = test::startedPlay();
    Game& g = t->game;
    GameState& s = g.s;
    setUpWave(g);
    s.alienExplosionTimer = 15;
    s.alienExplosionX = 150;
    s.alienExplosionY = 60;
    fillBox(g.machine, 150, 60, 161, 67, g.k.COLOR_ALIEN_BLAST);
    test::FmRecorder fm(t->machine);
    for (int tick = 1; tick <= 14; ++tick) runTick(g);
    EXPECT_EQ(s.marchIndex, 0) << "no alien moves while the explosion runs";
    EXPECT_EQ(s.marchNoteTimer, 43 - 13) << "the cadence runs on";
    EXPECT_EQ(countColour(g, 150, 60, 161, 67, g.k.COLOR_ALIEN_BLAST), 12 * 8);
    runTick(g);
    EXPECT_EQ(s.alienExplosionTimer, 0);
    EXPECT_EQ(countColour(g, 150, 60, 161, 67, g.k.COLOR_BACKGROUND), 12 * 8);
    EXPECT_EQ(countColour(g, 149, 59, 162, 68, g.k.COLOR_ALIEN_BLAST), 0);
    EXPECT_EQ(s.waveClearing, 0) << "aliens are left";

    // 640 + 40t for t = 14 down to 0 in block 6 (the chip takes ten bits),
    // and the last pitch switched off in the tick it is set.
    const auto events = test::keyEvents(fm, g.k.VOICE_ALIEN_HIT);
    ASSERT_EQ(events.size(), 16u);
    for (int n = 0; n < 15; ++n) {
        EXPECT_TRUE(events[n].on) << n;
        EXPECT_EQ(events[n].block, 6) << n;
        EXPECT_EQ(events[n].fnumber, (640 + 40 * (14 - n)) & 1023) << n;
    }
    EXPECT_FALSE(events[15].on);
    runTick(g);
    EXPECT_EQ(s.marchIndex, 1) << "the march goes on the tick after";
    EXPECT_EQ(s.shipClock, 16) << "the ship clock counts every tick";
}

// With the bar on, palette entry 0 is tinted from the start of a tick's work
// to its end, through a pause inside the tick, and black again after it.
TEST(FrameLoop, TheTimingBarTintsEntryZeroForTheTicksWork) {
    auto t = test::startedPlay();
    Game& g = t->game;
    GameState& s = g.s;
    setUpWave(g);
    s.timingBarOn = -1;
    s.cannonHit = -1;
    s.cannonHitTicks = 129;  // this tick ends the loss with the 1 s respawn pause
    int tinted = 0, black = 0;
    t->machine.addRefreshObserver([&](std::int64_t) {
        const Rgb6 entry = t->machine.palette()[0];
        (entry == Rgb6{32, 16, 16} ? tinted : black) += 1;
    });
    runTick(g);
    EXPECT_EQ(black, 1) << "the retrace that starts the tick comes before the tint";
    EXPECT_GE(tinted, 70);
    EXPECT_EQ(t->machine.palette()[0], (Rgb6{0, 0, 0}));

    // "=" turns the bar off after the tick's end has restored black.
    t->machine.keyboard().type({'=', 0});
    runTick(g);
    EXPECT_EQ(s.timingBarOn, 0);
    EXPECT_EQ(t->machine.palette()[0], (Rgb6{0, 0, 0})) << "turning the bar off leaves no tint";
}

// The first set pixel of a block, as (column, row).
std::pair<int, int> firstSetPixel(const Game& g, const BlockStore& store, int frame) {
    const auto* pixels = reinterpret_cast<const std::uint8_t*>(store.storeWords.data() +
                                                               std::size_t(frame) * std::size_t(store.slotWords)) +
                         4;
    const int w = blockWidth(store, std::int16_t(frame)), h = blockHeight(store, std::int16_t(frame));
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col)
            if (pixels[row * w + col] != g.k.COLOR_BACKGROUND) return {col, row};
    return {-1, -1};
}

// Each step sees what the earlier steps of its tick changed: an alien the
// march has just drawn is struck by the shot, and the explosion timer counts
// that explosion down in the same tick; a bomb that destroys the cannon
// starts the loss, whose first step runs in the same tick and holds the march
// from the next; a shot still scores before the loss step of its tick; a
// landing keeps the cadence of its tick from starting a note; a bomb dropped
// by the alien the march has just moved falls its first step in that tick.
TEST(FrameLoop, StepsSeeWhatTheEarlierStepsOfTheTickChanged) {
    {
        auto t = test::startedPlay();
        Game& g = t->game;
        GameState& s = g.s;
        setUpWave(g);
        const auto [col, row] = firstSetPixel(g, g.sprites.alienImages, 0);
        ASSERT_GE(col, 0);
        s.shotActive = -1;
        s.shotX = std::int16_t(67 + col);  // alien 1 is drawn at x 67 by this tick's march step
        s.shotY = std::int16_t(103 + row + g.k.SHOT_SPEED);
        runTick(g);
        EXPECT_EQ(s.alienAlive[1], 0);
        EXPECT_EQ(s.aliensLeft, 54);
        EXPECT_EQ(s.alienExplosionTimer, 14);
    }
    {
        auto t = test::startedPlay();
        Game& g = t->game;
        GameState& s = g.s;
        setUpWave(g);
        putBlock(g.machine, 50, 183, g.sprites.cannonImage, 0);
        const auto [col, row] = firstSetPixel(g, g.sprites.cannonImage, 0);
        ASSERT_GE(col, 0);
        s.bombActive[1] = -1;
        s.bombKind[1] = 0;
        s.bombX[1] = std::int16_t(50 + col);
        s.bombY[1] = std::int16_t(183 + row - 5 - 1);  // one pixel down, the row below it reads the cannon
        s.bombsActive = 1;
        s.marchNoteTimer = 1;  // the gap before a note ends on this tick
        s.marchNoteOn = 0;
        t->machine.keyboard().setShiftState(SHIFT_BIT_ALT);
        test::FmRecorder fm(t->machine);
        runTick(g);
        EXPECT_EQ(s.cannonHit, -1);
        EXPECT_EQ(s.cannonHitTicks, 1);
        EXPECT_EQ(s.cannonX, 50) << "the cannon step does not run once the cannon is lost";
        const auto march = test::keyEvents(fm, g.k.VOICE_MARCH);
        ASSERT_EQ(march.size(), 2u) << "the cadence runs before the bombs: its note starts, then the hit silences it";
        EXPECT_TRUE(march[0].on);
        EXPECT_FALSE(march[1].on);
        const std::int16_t marched = s.marchIndex;
        runTick(g);
        EXPECT_EQ(s.marchIndex, marched) << "the march stands while the cannon is lost";
        EXPECT_EQ(s.cannonHitTicks, 2);
    }
    {
        // The shot step comes before the loss step: an extra life won by a
        // shot on the loss's last tick is counted before that loss takes a life.
        auto t = test::startedPlay();
        Game& g = t->game;
        GameState& s = g.s;
        setUpWave(g);
        marchStep(g);  // alien 1 drawn at x 67
        const auto [col, row] = firstSetPixel(g, g.sprites.alienImages, 0);
        s.shotActive = -1;
        s.shotX = std::int16_t(67 + col);
        s.shotY = std::int16_t(103 + row + g.k.SHOT_SPEED);
        s.score = 990;
        s.lives = 1;
        s.cannonHit = -1;
        s.cannonHitTicks = 129;
        runTick(g);
        EXPECT_EQ(s.score, 1000);
        EXPECT_EQ(s.cannonHit, 0);
        EXPECT_EQ(s.lives, 1);
        EXPECT_EQ(s.gameOver, 0);
    }
    {
        auto t = test::startedPlay();
        Game& g = t->game;
        GameState& s = g.s;
        s.wave = 6;
        setUpWave(g);
        s.marchState = 2;      // alien 1 steps down from 173 to 180 and lands
        s.marchNoteTimer = 1;  // the gap before a note ends on this tick
        s.marchNoteOn = 0;
        test::FmRecorder fm(t->machine);
        runTick(g);
        EXPECT_EQ(s.cannonHit, -1);
        for (const test::KeyEvent& e : test::keyEvents(fm, g.k.VOICE_MARCH)) EXPECT_FALSE(e.on);
        EXPECT_EQ(s.marchNoteIndex, 0);
    }
    {
        auto t = test::startedPlay();
        Game& g = t->game;
        GameState& s = g.s;
        setUpWave(g);
        s.bombThreshold = -1;  // every draw drops
        runTick(g);
        ASSERT_EQ(s.marchIndex, 1);
        ASSERT_EQ(s.bombActive[1], -1);
        EXPECT_EQ(s.bombX[1], 67 + 5);
        EXPECT_EQ(s.bombY[1], 103 + 8 + (s.bombKind[1] ? 2 : 1));
        EXPECT_TRUE(test::blockShows(g, 72, s.bombY[1], g.sprites.bombImages, s.bombKind[1]));
    }
}

// The last alien's explosion ends: the delay starts in that same tick and
// the wave is cleared 201 ticks after it, the first being that tick.
TEST(FrameLoop, TheWaveIsClearedOnTheTwoHundredAndFirstTickOfTheDelay) {
    auto t = test::startedPlay();
    Game& g = t->game;
    GameState& s = g.s;
    setUpWave(g);
    for (int i = 1; i <= ALIEN_COUNT; ++i) s.alienAlive[i] = 0;
    s.aliensLeft = 0;
    s.alienExplosionTimer = 1;
    s.bombLimit = 0;  // no bomb can drop before the delay begins
    int ticks = 0;
    while (!s.waveCleared && ticks < 1000) {
        runTick(g);
        ++ticks;
        if (ticks == 1) {
            EXPECT_EQ(s.waveClearing, -1);
            EXPECT_EQ(s.clearDelay, 1) << "the delay counts in the tick the explosion ends";
        }
    }
    EXPECT_EQ(ticks, 201);
    EXPECT_EQ(s.clearDelay, 201);
    EXPECT_EQ(s.waveClearing, 0);
    EXPECT_EQ(countColour(g, 50, 183, 64, 190, g.k.COLOR_CANNON), 0) << "the cannon is erased";
}

TEST(FrameLoop, TheDelayWaitsForBombsTheShotAndTheCannonLoss) {
    struct Case {
        const char* name;
        std::int16_t GameState::*field;
        std::int16_t value;
    };
    for (const Case& c : {Case{"a bomb", &GameState::bombsActive, 1}, Case{"the shot", &GameState::shotActive, -1},
                          Case{"the cannon loss", &GameState::cannonHit, -1}}) {
        auto t = test::startedPlay();
        Game& g = t->game;
        GameState& s = g.s;
        s.waveClearing = -1;
        s.clearDelay = 0;
        s.*c.field = c.value;
        for (int n = 0; n < 500; ++n) runEndOfWaveDelay(g);
        EXPECT_EQ(s.waveCleared, 0) << c.name;
        EXPECT_EQ(s.waveClearing, -1) << c.name;
        s.*c.field = 0;
        runEndOfWaveDelay(g);
        EXPECT_EQ(s.waveCleared, -1) << c.name;
    }
}

TEST(FrameLoop, ACannonLostDuringTheDelayEndsItsLossBeforeTheWaveEnds) {
    auto t = test::startedPlay();
    Game& g = t->game;
    GameState& s = g.s;
    setUpWave(g);
    for (int i = 1; i <= ALIEN_COUNT; ++i) s.alienAlive[i] = 0;
    s.aliensLeft = 0;
    s.waveClearing = -1;
    s.clearDelay = 190;
    s.cannonHit = -1;
    s.cannonHitTicks = 0;
    int ticks = 0;
    while (!s.waveCleared && ticks < 1000) {
        runTick(g);
        ++ticks;
    }
    EXPECT_EQ(ticks, 130) << "the loss ends on its 130th step, and the delay in the same tick";
    EXPECT_EQ(s.lives, 2);
    EXPECT_EQ(s.gameOver, 0);
}

// Runs the waves of a game, killing the formation as if the last alien had
// just been shot as soon as the march has moved; Escape is typed once the
// next wave's march has begun.
struct WaveChange {
    std::int64_t pauseRefreshes = 0;
    int shieldPixelsInPause = -1;
    std::int16_t nextWave = 0;
};

WaveChange clearOneWave(test::TestGame& t) {
    Game& g = t.game;
    GameState& s = g.s;
    WaveChange change;
    bool killed = false, escaped = false, clearedBefore = false;
    t.machine.addRefreshObserver([&](std::int64_t) {
        if (s.waveCleared) {
            ++change.pauseRefreshes;
            change.shieldPixelsInPause = std::max(change.shieldPixelsInPause, countOnScreen(g, g.k.COLOR_SHIELD));
        }
        const bool nextWaveBegun = clearedBefore && !s.waveCleared;
        clearedBefore = clearedBefore || s.waveCleared;
        if (!killed && s.marchIndex > 0) {
            for (int i = 1; i <= ALIEN_COUNT; ++i) s.alienAlive[i] = 0;
            s.aliensLeft = 0;
            s.alienExplosionTimer = 1;
            killed = true;
        }
        if (nextWaveBegun && s.marchIndex > 0 && !escaped) {
            change.nextWave = s.wave;
            t.machine.keyboard().type(KEYCODE_ESCAPE);
            escaped = true;
        }
    });
    runWaves(g);
    return change;
}

TEST(WaveLoop, AClearedWaveErasesTheShieldsPausesAndLaysOutTheNextWaveLower) {
    struct Case {
        std::int16_t wave, nextWave;
        int bottomRowY;
        bool shields;
    };
    for (const Case& c : {Case{1, 2, 117, true}, Case{4, 5, 159, false}, Case{6, 6, 173, false}}) {
        auto t = test::startedPlay();
        Game& g = t->game;
        g.s.wave = c.wave;
        const WaveChange change = clearOneWave(*t);
        EXPECT_EQ(g.s.quitRequested, -1) << c.wave;
        EXPECT_EQ(change.nextWave, c.nextWave) << c.wave;
        EXPECT_EQ(g.s.wave, c.nextWave) << c.wave;
        // 0.9 s of the clock at 70.086 refreshes per second.
        EXPECT_GE(change.pauseRefreshes, 63) << c.wave;
        EXPECT_LE(change.pauseRefreshes, 66) << c.wave;
        EXPECT_EQ(change.shieldPixelsInPause, 0) << "the old shields are erased before the pause";
        EXPECT_EQ(g.s.alienY[1], c.bottomRowY) << c.wave;
        EXPECT_EQ(g.s.alienY[55], c.bottomRowY - 56) << c.wave;
        EXPECT_EQ(g.s.aliensLeft, 55) << c.wave;
        EXPECT_EQ(countOnScreen(g, g.k.COLOR_SHIELD) > 0, c.shields) << c.wave;
        if (c.shields) expectShieldsInPlace(g);
        EXPECT_EQ(g.s.waveCleared, 0) << c.wave;
    }
}

// Escape read at the end of a tick, or during the pause after a lost life
// (the key read that follows it leaves the request standing), ends the waves
// after that tick: no further retrace is waited for.
TEST(WaveLoop, EscapeEndsTheWavesAfterTheTickThatReadIt) {
    for (bool inLossPause : {false, true}) {
        auto t = test::startedPlay();
        Game& g = t->game;
        const std::int64_t at = t->machine.refresh() + 200;
        t->atRefresh(at, [&](Machine& m) {
            if (inLossPause) {
                g.s.cannonHit = -1;
                g.s.cannonHitTicks = 129;
                g.s.bombsActive = 0;
                for (int i = 1; i <= BOMB_SLOTS; ++i) g.s.bombActive[i] = 0;
            }
            m.keyboard().type(KEYCODE_ESCAPE);
        });
        runWaves(g);
        EXPECT_EQ(g.s.quitRequested, -1) << inLossPause;
        EXPECT_EQ(g.s.gameOver, 0) << inLossPause;
        EXPECT_EQ(t->machine.refresh(), at) << inLossPause;
        EXPECT_EQ(g.s.lives, inLossPause ? 2 : 3);
        EXPECT_EQ(g.s.cannonHit, 0);
    }
}

// A whole run: start-up, the attract screen, a game in which nobody shoots or
// moves, "GAME OVER" spelled out, and the attract screen again. With the
// bombs held off, the formation marches down and lands in the first wave.
TEST(WaveLoop, AnUnplayedGameEndsAndTheAttractScreenComesBack) {
    for (bool bombs : {false, true}) {
        MachineConfig config = test::TestGame::defaultConfig();
        config.refreshLimit = 2'000'000;  // a hung game would end with Escape here
        test::TestGame t(config);
        Game& g = t.game;
        GameState& s = g.s;
        t.typeAt(10, KeyCode{'a', 0x1E});
        std::int64_t lossAt = -1, gameOverAt = -1, spelledAt = -1, attractAt = -1;
        std::int16_t livesAtLoss = 0;
        t.machine.addRefreshObserver([&](std::int64_t n) {
            if (!bombs) s.bombThreshold = 100;  // 100 × r never exceeds it: no bomb drops
            if (lossAt < 0 && s.cannonHit) {
                lossAt = n;
                livesAtLoss = s.lives;
            }
            if (gameOverAt < 0 && s.gameOver) gameOverAt = n;
            if (gameOverAt >= 0 && spelledAt < 0 && test::textShows(g, 120, 36, "GAME OVER")) spelledAt = n;
            if (spelledAt >= 0 && attractAt < 0 && test::textShows(g, 120, 99, "GAME OVER")) {
                attractAt = n;
                t.machine.keyboard().type(KEYCODE_ESCAPE);
            }
        });
        runProgram(g);
        ASSERT_FALSE(t.machine.timeStopped()) << "the run did not end by itself; bombs " << bombs;
        EXPECT_EQ(s.wave, 1) << bombs;
        EXPECT_EQ(s.lives, 0) << bombs;
        EXPECT_EQ(s.gameOver, -1) << bombs;
        EXPECT_EQ(s.score, 0) << bombs;
        ASSERT_GE(lossAt, 0) << bombs;
        ASSERT_GE(gameOverAt, 0) << bombs;
        ASSERT_GE(spelledAt, 0) << bombs;
        ASSERT_GE(attractAt, 0) << bombs;
        if (!bombs) {
            bool landed = false;
            for (int i = 1; i <= ALIEN_COUNT; ++i) landed = landed || (s.alienAlive[i] && s.alienY[i] > 175);
            EXPECT_TRUE(landed);
            EXPECT_EQ(livesAtLoss, 1) << "a landing leaves only the life in play";
            // The loss lasts 130 ticks, the first of them before lossAt.
            EXPECT_EQ(gameOverAt - lossAt, 129);
        }
        // The nine letters take more than 9 × 0.15 s, and the closing pause 3 s more.
        EXPECT_GE(attractAt - gameOverAt, 304) << bombs;
        EXPECT_EQ(s.quitRequested, -1) << bombs;
        EXPECT_FALSE(t.machine.inDisplayMode()) << bombs;
    }
}

}  // namespace
}  // namespace retrace
