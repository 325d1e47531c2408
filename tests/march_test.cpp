// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "game/cannon.hpp"
#include "game/march.hpp"
#include "game/score.hpp"
#include "game/waves.hpp"
#include "graphics/raster.hpp"
#include "graphics/shields.hpp"
#include "support/waves_support.hpp"

namespace retrace {
namespace {

using test::alienPixels;
using test::countColour;

// A started game with the first wave laid out.
struct March {
    explicit March(std::int16_t wave = 1) : t(test::startedPlay()), g(t->game), s(t->game.s), k(t->game.k) {
        s.wave = wave;
        setUpWave(g);
    }
    // Only the listed aliens are alive.
    void keepOnly(std::initializer_list<int> alive) {
        for (int i = 1; i <= ALIEN_COUNT; ++i) s.alienAlive[i] = 0;
        for (int i : alive) s.alienAlive[i] = -1;
        s.aliensLeft = std::int16_t(alive.size());
    }

    std::unique_ptr<test::TestGame> t;
    Game& g;
    GameState& s;
    const GameConstants& k;
};

TEST(March, TheFirstPassDrawsEachAlienTwoPixelsRightOfItsPlace) {
    March m;
    for (int i = 1; i <= ALIEN_COUNT; ++i) {
        const int x = 65 + 16 * ((i - 1) % 11), y = 103 - 14 * ((i - 1) / 11);
        ASSERT_EQ(alienPixels(m.g, i), 0) << "alien " << i << " is invisible until it first moves";
        marchStep(m.g);
        ASSERT_EQ(m.s.marchIndex, i);
        EXPECT_EQ(m.s.alienX[i], x + 2);
        EXPECT_EQ(m.s.alienY[i], y);
        EXPECT_TRUE(test::blockShows(m.g, x + 2, y, m.g.sprites.alienImages, 4 * (i - 1))) << "alien " << i;
        EXPECT_EQ(countColour(m.g, x, y, x + 1, y + 7, m.k.COLOR_BACKGROUND), 16) << "old place erased, " << i;
    }
    EXPECT_EQ(m.s.marchFrame, 0);
    marchStep(m.g);
    EXPECT_EQ(m.s.marchIndex, 1);
    EXPECT_EQ(m.s.marchFrame, 1) << "the formation changes frame once per pass";
    EXPECT_TRUE(test::blockShows(m.g, 69, 103, m.g.sprites.alienImages, 2));
}

TEST(March, DeadAliensAreSkippedWithinTheTickAndThePassWrapsOnce) {
    March m;
    m.keepOnly({5, 50});
    const std::vector<int> expected = {5, 50, 5, 50, 5};
    const std::vector<int> frames = {0, 0, 1, 1, 0};
    for (std::size_t n = 0; n < expected.size(); ++n) {
        marchStep(m.g);
        EXPECT_EQ(m.s.marchIndex, expected[n]) << n;
        EXPECT_EQ(m.s.marchFrame, frames[n]) << n;
    }
}

// The autopilot's look ahead searches a LivingAliens set, the game its flags
// as they stand: for every place of the march and every kind of thinned
// formation both move the march on alike, wrap and all.
TEST(March, TheLivingSetAndTheFlagsMoveTheMarchOnAlike) {
    const std::vector<std::vector<int>> formations = {
        {}, {1}, {55}, {5, 50}, {1, 2, 3}, {11, 22, 33, 44, 55}, {54, 55},
    };
    auto check = [](const std::array<std::int16_t, ALIEN_COUNT + 1>& alive, const std::string& what) {
        const LivingAliens set(alive);
        const LivingFlags flags(alive);
        for (std::int16_t index = 0; index <= ALIEN_COUNT + 1; ++index)
            for (std::int16_t state : {MARCH_SIDEWAYS, MARCH_EDGE_REACHED, MARCH_STEPPING_DOWN}) {
                MarchPlace a{index, 1, -2, state}, b = a;
                const bool movedA = nextLivingAlien(a, flags), movedB = nextLivingAlien(b, set);
                ASSERT_EQ(movedA, movedB) << what << " from " << index;
                ASSERT_EQ(a, b) << what << " from " << index << " state " << state;
            }
    };
    for (const auto& living : formations) {
        std::array<std::int16_t, ALIEN_COUNT + 1> alive{};
        std::string what = "aliens";
        for (int i : living) {
            alive[std::size_t(i)] = -1;
            what += " " + std::to_string(i);
        }
        check(alive, what);
    }
    std::array<std::int16_t, ALIEN_COUNT + 1> all{};
    for (int i = 1; i <= ALIEN_COUNT; ++i) all[std::size_t(i)] = -1;
    check(all, "all aliens");

    // With none alive the pass wraps once and the march stands past alien 55.
    const std::array<std::int16_t, ALIEN_COUNT + 1> none{};
    MarchPlace m{20, 0, 2, MARCH_STEPPING_DOWN};
    EXPECT_FALSE(nextLivingAlien(m, LivingAliens(none)));
    EXPECT_EQ(m, (MarchPlace{ALIEN_COUNT + 1, 1, -2, MARCH_SIDEWAYS}));
}

TEST(March, WithNoAlienAliveTheStepMovesNothing) {
    March m;
    m.keepOnly({});
    m.s.marchIndex = 7;
    marchStep(m.g);
    EXPECT_EQ(m.s.alienX[1], 65);
    EXPECT_EQ(test::countOnScreen(m.g, 1), 0);
}

// One alien left moves on every tick; its x stays odd, so the turn comes at
// x 271 on the right and 37 on the left, and its step down takes one tick.
TEST(March, ALoneAlienTurnsAt271And37AfterAOneTickStepDown) {
    struct Case {
        int alien;
        std::int16_t x, stepX;
        std::int16_t edgeX;
    };
    for (const Case& c : {Case{11, 267, 2, 271}, Case{1, 41, -2, 37}}) {
        March m;
        m.keepOnly({c.alien});
        m.s.alienX[c.alien] = c.x;
        m.s.marchStepX = c.stepX;
        marchStep(m.g);
        EXPECT_EQ(m.s.alienX[c.alien], c.x + c.stepX);
        EXPECT_EQ(m.s.marchState, 0) << "x " << c.x + c.stepX << " is not yet an edge";
        marchStep(m.g);
        EXPECT_EQ(m.s.alienX[c.alien], c.edgeX);
        EXPECT_EQ(m.s.marchState, 1);
        const std::int16_t y = m.s.alienY[c.alien];
        marchStep(m.g);
        EXPECT_EQ(m.s.marchState, 2);
        EXPECT_EQ(m.s.alienX[c.alien], c.edgeX);
        EXPECT_EQ(m.s.alienY[c.alien], y + 7);
        marchStep(m.g);
        EXPECT_EQ(m.s.marchState, 0);
        EXPECT_EQ(m.s.marchStepX, -c.stepX);
        EXPECT_EQ(m.s.alienX[c.alien], c.edgeX - c.stepX);
        EXPECT_EQ(m.s.alienY[c.alien], y + 7);
    }
}

// The aliens after the one that reached the edge still step sideways in
// that pass; the whole next pass steps down, and the one after turns.
TEST(March, TheFormationStepsDownForExactlyOnePass) {
    March m;
    GameState& s = m.s;
    int steps = 0;
    while (s.marchState == 0 && steps < 5000) {
        marchStep(m.g);
        ++steps;
    }
    ASSERT_EQ(s.marchState, 1);
    const int edgeAlien = s.marchIndex;
    EXPECT_EQ(edgeAlien, 11) << "the rightmost column reaches the edge first";
    EXPECT_EQ(s.alienX[11], 271);
    EXPECT_EQ(steps, 22 * 55 + 11);
    const auto x = s.alienX, y = s.alienY;
    for (int i = edgeAlien + 1; i <= ALIEN_COUNT; ++i) {
        marchStep(m.g);
        EXPECT_EQ(s.alienX[i], x[i] + 2) << i;
        EXPECT_EQ(s.alienY[i], y[i]) << i;
    }
    for (int i = 1; i <= ALIEN_COUNT; ++i) {
        marchStep(m.g);
        ASSERT_EQ(s.marchIndex, i);
        EXPECT_EQ(s.marchState, 2);
        EXPECT_EQ(s.alienY[i], y[i] + 7) << i;
        EXPECT_EQ(s.alienX[i], x[i] + (i > edgeAlien ? 2 : 0)) << i;
    }
    marchStep(m.g);
    EXPECT_EQ(s.marchState, 0);
    EXPECT_EQ(s.marchStepX, -2);
    EXPECT_EQ(s.alienX[1], x[1] - 2);
    EXPECT_EQ(s.alienY[1], y[1] + 7);
}

// The image follows the alien's new y: upper above 148, split from 148 to
// 155, lower from 156 on; each in the formation's current frame. An alien
// stepping down takes the band of the y it steps to.
TEST(March, TheImageFollowsTheHeightBandAndTheFrame) {
    struct Case {
        std::int16_t y, frame;  // y after the step
        bool low;
        int image;  // 0 upper, 1 split (alienImages); lower images are in alienLowImages
        bool down;  // stepping down to y, from y − 7
    };
    for (const Case& c : {Case{147, 0, false, 0, false}, Case{148, 0, false, 1, false}, Case{155, 1, false, 1, false},
                          Case{156, 0, true, 0, false}, Case{175, 1, true, 0, false}, Case{140, 1, false, 0, false},
                          Case{147, 1, false, 0, true}, Case{148, 0, false, 1, true}, Case{155, 0, false, 1, true},
                          Case{156, 1, true, 0, true}}) {
        March m;
        const int i = 30;
        m.keepOnly({i});
        m.s.marchIndex = i;  // the next step wraps the pass and toggles the frame
        m.s.marchFrame = std::int16_t(c.frame ^ 1);
        m.s.marchState = c.down ? 1 : 0;  // an edge reached: the wrap starts the step down
        m.s.alienY[i] = std::int16_t(c.down ? c.y - 7 : c.y);
        marchStep(m.g);
        ASSERT_EQ(m.s.marchFrame, c.frame);
        ASSERT_EQ(m.s.alienY[i], c.y);
        const int x = m.s.alienX[i];
        const int frame = 4 * (i - 1) + 2 * c.frame + c.image;
        const BlockStore& store = c.low ? m.g.sprites.alienLowImages : m.g.sprites.alienImages;
        EXPECT_TRUE(test::blockShows(m.g, x, c.y, store, frame)) << "y " << c.y << (c.down ? " stepping down" : "");
        const int upper = 2 * i - 1, lower = 2 * i;
        if (c.low) {
            EXPECT_EQ(countColour(m.g, x, c.y, x + 11, c.y + 7, upper), 0) << "y " << c.y;
        } else if (c.image == 0) {
            EXPECT_EQ(countColour(m.g, x, c.y, x + 11, c.y + 7, lower), 0) << "y " << c.y;
        } else {
            EXPECT_EQ(countColour(m.g, x, c.y, x + 11, c.y + 3, lower), 0) << "y " << c.y;
            EXPECT_EQ(countColour(m.g, x, c.y + 4, x + 11, c.y + 7, upper), 0) << "y " << c.y;
            EXPECT_GT(countColour(m.g, x, c.y + 4, x + 11, c.y + 7, lower), 0) << "y " << c.y;
        }
    }
}

TEST(March, AnAlienCrossingAShieldClearsTheShieldUnderItsRectangle) {
    March m;
    m.keepOnly({1});
    m.s.alienX[1] = 69;
    m.s.alienY[1] = 158;
    marchStep(m.g);
    EXPECT_EQ(countColour(m.g, 69, 158, 82, 165, m.k.COLOR_SHIELD), 0);
    EXPECT_TRUE(test::blockShows(m.g, 71, 158, m.g.sprites.alienLowImages, 0));
}

// In wave 6 the bottom row starts at 173, so its first step down lands at
// 180: the cannon is erased and lost, and the game with it, whatever the lives.
TEST(March, AStepDownBelow175LandsAndEndsTheGameWhateverTheLives) {
    struct Case {
        std::int16_t y;
        bool lands;
    };
    for (const Case& c : {Case{173, true}, Case{169, true}, Case{168, false}}) {
        March m(6);
        ASSERT_EQ(m.s.alienY[1], 173);
        m.s.alienY[1] = c.y;
        m.s.marchState = 2;
        putBlock(m.g.machine, 50, 183, m.g.sprites.cannonImage, 0);
        marchStep(m.g);
        EXPECT_EQ(m.s.alienY[1], c.y + 7);
        EXPECT_TRUE(test::blockShows(m.g, 65, c.y + 7, m.g.sprites.alienLowImages, 0))
            << "a landing alien is drawn too";
        EXPECT_EQ(m.s.cannonHit, c.lands ? -1 : 0) << "y " << c.y;
        EXPECT_EQ(m.s.lives, c.lands ? 1 : 3) << "y " << c.y;
        if (c.lands) {
            EXPECT_EQ(m.s.cannonHitTicks, 0);
            EXPECT_EQ(countColour(m.g, 50, 183, 64, 190, m.k.COLOR_CANNON), 0) << "the cannon is erased";
        }
    }
}

// Whichever alien steps down past 175, of any row or column, lands the
// formation: the cannon is lost, and the game after the loss, even when a
// shot still in flight has won the extra life meanwhile.
TEST(March, EveryAlienThatStepsDownPast175LandsTheFormation) {
    for (int i = 1; i <= ALIEN_COUNT; ++i) {
        March m(6);
        m.s.marchState = MARCH_STEPPING_DOWN;
        m.s.marchIndex = std::int16_t(i - 1);  // alien i moves next
        m.s.alienY[i] = 169;
        marchStep(m.g);
        ASSERT_EQ(m.s.marchIndex, i);
        EXPECT_EQ(m.s.cannonHit, -1) << "alien " << i;
        EXPECT_EQ(m.s.lives, 1) << "alien " << i;
        m.s.lives = 2;  // the extra life, won by a shot during the loss
        for (int tick = 0; tick < 200 && m.s.cannonHit; ++tick) runCannonLoss(m.g);
        EXPECT_EQ(m.s.gameOver, -1) << "alien " << i;
        EXPECT_EQ(m.s.lives, 0) << "alien " << i;
    }
}

// The landing ends the game after its loss, even when a shot still in
// flight wins the extra life during the loss (here by destroying an alien of
// the formation, or the alien that landed): the life is counted and its icon
// drawn, but there is no respawn.
TEST(March, ALandingInTheFrameLoopEndsTheGameAfterTheLoss) {
    struct Case {
        const char* name;
        std::int32_t score;
        int shotAlien;  // destroyed on the loss's second tick; 0: none, -1: the one that landed
    };
    for (const Case& c : {Case{"no award", 0, 0}, Case{"extra life from the formation", 990, 12},
                          Case{"extra life from the landed alien", 990, -1}}) {
        March m(6);
        m.s.marchState = 2;
        m.s.score = c.score;
        const std::int64_t start = m.t->machine.refresh();
        int ticks = 0;
        while (!m.s.gameOver && ticks < 1000) {
            runTick(m.g);
            ++ticks;
            if (ticks == 1) {
                ASSERT_EQ(m.s.cannonHit, -1) << c.name;
                ASSERT_EQ(m.s.lives, 1) << c.name;
                if (c.shotAlien != 0) {
                    destroyAlien(m.g, std::int16_t(c.shotAlien < 0 ? m.s.marchIndex : c.shotAlien));
                    EXPECT_EQ(m.s.score, 1000) << c.name;
                    EXPECT_EQ(m.s.lives, 2) << c.name;
                    EXPECT_TRUE(test::blockShows(m.g, 182, 12, m.g.sprites.cannonImage, 0)) << c.name;
                }
            }
        }
        EXPECT_EQ(ticks, 130) << c.name << ": the landing tick is the loss's first";
        EXPECT_EQ(m.t->machine.refresh() - start, 130) << c.name << ": no respawn pause";
        EXPECT_EQ(m.s.gameOver, -1) << c.name;
        EXPECT_EQ(m.s.lives, 0) << c.name;
        EXPECT_EQ(m.s.cannonX, 50) << c.name;
        EXPECT_EQ(countColour(m.g, 50, 183, 64, 190, m.k.COLOR_CANNON), 0) << c.name << ": the cannon is not back";
        for (int x : {160, 182, 205})
            EXPECT_GT(countColour(m.g, x, 12, x + 14, 19, m.k.COLOR_CANNON), 0)
                << c.name << ": the reserve-life icon at " << x << " stays";
    }
}

// The key events of the march voice on each tick of a run of cadence steps.
std::vector<std::vector<test::KeyEvent>> cadenceRun(March& m, int ticks, bool throughFrameLoop) {
    test::FmRecorder fm(m.t->machine);
    std::vector<std::vector<test::KeyEvent>> perTick;
    for (int n = 0; n < ticks; ++n) {
        fm.clear();
        if (throughFrameLoop) runTick(m.g);
        else marchCadence(m.g);
        perTick.push_back(test::keyEvents(fm, m.k.VOICE_MARCH));
    }
    return perTick;
}

TEST(MarchCadence, TheFirstNoteOfAWaveIs686OnItsFortyFourthTick) {
    March m;
    const auto perTick = cadenceRun(m, 44, true);
    ASSERT_EQ(perTick[0].size(), 1u);
    EXPECT_FALSE(perTick[0][0].on) << "the first tick silences the march voice";
    for (int n = 1; n < 43; ++n) EXPECT_TRUE(perTick[n].empty()) << "tick " << n + 1;
    ASSERT_EQ(perTick[43].size(), 1u);
    EXPECT_TRUE(perTick[43][0].on);
    EXPECT_EQ(perTick[43][0].block, 1);
    EXPECT_EQ(perTick[43][0].fnumber, 686);
}

TEST(MarchCadence, TheTempoFollowsTheAliensLeftAndFewNotesJoin) {
    struct Case {
        std::int16_t aliensLeft;
        int interval;   // ticks from one note's start to the next
        int noteTicks;  // ticks a note sounds before its noteOff; 0: notes join
    };
    for (const Case& c : {Case{55, 55, 12}, Case{13, 13, 12}, Case{12, 13, 12}, Case{11, 12, 0}, Case{10, 12, 0},
                          Case{9, 11, 0}, Case{2, 8, 0}, Case{1, 7, 0}}) {
        March m;
        m.keepOnly({});
        m.s.aliensLeft = c.aliensLeft;
        m.s.marchNoteTicks = marchNoteLength(c.aliensLeft);
        const auto perTick = cadenceRun(m, 400, false);
        std::vector<int> onTicks, offTicks;
        std::vector<int> notes;
        for (int n = 0; n < int(perTick.size()); ++n)
            for (const test::KeyEvent& e : perTick[n]) {
                (e.on ? onTicks : offTicks).push_back(n);
                if (e.on) notes.push_back(e.fnumber);
            }
        ASSERT_GE(onTicks.size(), 5u) << c.aliensLeft;
        for (std::size_t n = 1; n < onTicks.size(); ++n)
            EXPECT_EQ(onTicks[n] - onTicks[n - 1], c.interval) << c.aliensLeft;
        const std::vector<int> figure = {686, 647, 611, 577};
        for (std::size_t n = 0; n < notes.size(); ++n) EXPECT_EQ(notes[n], figure[n % 4]) << c.aliensLeft;
        if (c.noteTicks == 0) {
            EXPECT_TRUE(offTicks.empty()) << c.aliensLeft << " aliens: no noteOff between the notes";
        } else {
            // The first tick of a wave silences the voice; then each note ends noteTicks after it began.
            ASSERT_EQ(offTicks.front(), 0);
            ASSERT_GE(offTicks.size(), onTicks.size());
            for (std::size_t n = 0; n < onTicks.size() && n + 1 < offTicks.size(); ++n)
                EXPECT_EQ(offTicks[n + 1] - onTicks[n], c.noteTicks) << c.aliensLeft;
        }
    }
}

// No note starts while the cannon is lost, while the wave clears, or once
// the last alien is destroyed (its explosion still running, the wave not yet
// clearing); the figure goes on where it stood when the march may sound again.
TEST(MarchCadence, NoNoteStartsWhileTheCannonIsLostTheWaveClearsOrNoAlienIsLeft) {
    struct Case {
        const char* name;
        void (*hold)(GameState&);
        void (*release)(GameState&);
    };
    const Case cases[] = {
        {"cannon lost", [](GameState& s) { s.cannonHit = -1; }, [](GameState& s) { s.cannonHit = 0; }},
        {"wave clearing", [](GameState& s) { s.waveClearing = -1; }, [](GameState& s) { s.waveClearing = 0; }},
        {"no alien left", [](GameState& s) { s.aliensLeft = 0; }, [](GameState& s) { s.aliensLeft = 55; }},
    };
    for (const Case& c : cases) {
        March m;
        c.hold(m.s);
        auto perTick = cadenceRun(m, 300, false);
        for (const auto& events : perTick)
            for (const test::KeyEvent& e : events) EXPECT_FALSE(e.on) << c.name;
        EXPECT_EQ(m.s.marchNoteIndex, 0) << c.name;
        c.release(m.s);
        perTick = cadenceRun(m, 55, false);  // one cycle of the cadence
        int on = 0;
        for (const auto& events : perTick)
            for (const test::KeyEvent& e : events)
                if (e.on) {
                    ++on;
                    EXPECT_EQ(e.fnumber, 686) << c.name << ": the figure goes on from where it stood";
                }
        EXPECT_EQ(on, 1) << c.name;
    }
}

TEST(MarchCadence, NoteLengthsComeFromTheDigitTable) {
    const std::vector<std::pair<std::int16_t, std::int16_t>> cases = {{55, 12}, {12, 12}, {11, 11}, {10, 11}, {9, 10},
                                                                      {8, 10},  {7, 9},   {6, 9},   {5, 8},   {4, 8},
                                                                      {3, 7},   {2, 7},   {1, 6}};
    for (auto [left, ticks] : cases) EXPECT_EQ(marchNoteLength(left), ticks) << left;
}

}  // namespace
}  // namespace retrace
