// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "game/bombs.hpp"
#include "game/score.hpp"
#include "game/waves.hpp"
#include "graphics/raster.hpp"
#include "support/combat_support.hpp"
#include "support/waves_support.hpp"

namespace retrace {
namespace {

using test::Arena;

// ---- the drop ----

struct DropCase {
    // It also becomes the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    // Runs after the common set-up, so a case can override the threshold and the march index.
    std::function<void(Arena&)> stage;
    // This shows how far dropBomb got: 0 means it stopped before drawing, 1 that the threshold or
    // an alien below stopped it, and 2 that it also drew the bomb's kind.
    int draws;  // random numbers drawn
    bool drops;
};

class BombDrop : public ::testing::TestWithParam<DropCase> {};

// The number of draws matters as much as the result, because one draw more or less would shift
// every later number of the same random sequence.
TEST_P(BombDrop, DrawsOnlyWhereTheRulesReachTheirDraws) {
    const DropCase& c = GetParam();
    Arena a;
    // The comparison is strict, so a threshold of 0 would still refuse a draw of exactly 0, while
    // -1 lets it through.
    a.s.bombThreshold = -1;  // every draw passes
    a.s.marchIndex = 3;      // the lowest row: never blocked
    c.stage(a);
    // Read after the stage has run, since some cases start with 12 or 13 bombs in flight.
    const std::int16_t before = a.s.bombsActive;
    EXPECT_EQ(a.randomDraws([&] { dropBomb(a.g); }), c.draws);
    EXPECT_EQ(a.s.bombsActive, before + (c.drops ? 1 : 0));
}

INSTANTIATE_TEST_SUITE_P(Gates, BombDrop,
                         ::testing::Values(DropCase{"drops", [](Arena&) {}, 2, true},
                                           DropCase{"cannonHit", [](Arena& a) { a.s.cannonHit = -1; }, 0, false},
                                           DropCase{"waveClearing", [](Arena& a) { a.s.waveClearing = -1; }, 0, false},
                                           DropCase{"allSlotsInFlight",
                                                    [](Arena& a) {
                                                        // The flags and the count describe the same thing
                                                        // and are set together, so the state stays
                                                        // consistent.
                                                        for (int k = 1; k <= 13; ++k) a.s.bombActive[k] = -1;
                                                        a.s.bombsActive = 13;
                                                    },
                                                    0, false},
                                           DropCase{"lastSlotFree",
                                                    [](Arena& a) {
                                                        // Slot 13 is the only one left free.
                                                        for (int k = 1; k <= 12; ++k) a.s.bombActive[k] = -1;
                                                        a.s.bombsActive = 12;
                                                    },
                                                    2, true},
                                           DropCase{"threshold100NeverPasses",
                                                    [](Arena& a) { a.s.bombThreshold = 100; }, 1, false},
                                           DropCase{"aliveBelow", [](Arena& a) { a.s.marchIndex = 25; }, 1, false},
                                           DropCase{"aliveTwoRowsBelow",
                                                    [](Arena& a) {
                                                        // Aliens are numbered from the bottom in rows of 11,
                                                        // so the ones below 25 are 14 and 3. With 14 gone, 3
                                                        // still blocks the drop.
                                                        a.s.marchIndex = 25;
                                                        a.s.alienAlive[14] = 0;
                                                    },
                                                    1, false},
                                           DropCase{"aliveAtTheFootOfTheColumn",
                                                    [](Arena& a) {
                                                        // Below 45 stand 34, 23, 12 and 1. Only alien 1 is
                                                        // left, so the search must go right down to the
                                                        // first index.
                                                        a.s.marchIndex = 45;
                                                        for (int j : {34, 23, 12}) a.s.alienAlive[j] = 0;
                                                    },
                                                    1, false},
                                           DropCase{"columnBelowDestroyed",
                                                    [](Arena& a) {
                                                        // All four aliens below 47 are gone, so the column
                                                        // is clear and the bomb drops.
                                                        a.s.marchIndex = 47;
                                                        for (int j : {36, 25, 14, 3}) a.s.alienAlive[j] = 0;
                                                    },
                                                    2, true},
                                           DropCase{"droppingAlienItselfDestroyed",
                                                    [](Arena& a) {
                                                        // Only the aliens below are tested: a destroyed
                                                        // alien whose turn it is in the march still drops a
                                                        // bomb.
                                                        a.s.marchIndex = 3;
                                                        a.s.alienAlive[3] = 0;
                                                    },
                                                    2, true}),
                         [](const ::testing::TestParamInfo<DropCase>& info) { return std::string(info.param.name); });

TEST(BombDrop, LeavesFromUnderTheAlienIntoTheLowestFreeSlot) {
    Arena a;
    a.s.bombThreshold = -1;
    a.s.marchIndex = 14;
    // Alien 3 is the only one below 14, so removing it clears the way.
    a.s.alienAlive[3] = 0;
    a.s.alienX[14] = 101;
    a.s.alienY[14] = 95;
    // With 1 and 3 taken, the lowest free slot is the gap at 2, not the one after the last bomb.
    a.s.bombActive[1] = a.s.bombActive[3] = -1;
    a.s.bombsActive = 2;
    dropBomb(a.g);
    EXPECT_TRUE(a.s.bombActive[2]);
    EXPECT_FALSE(a.s.bombActive[4]);
    // The bomb starts 5 columns right of the alien's left edge and 8 rows below its top: 101 + 5 =
    // 106 and 95 + 8 = 103.
    EXPECT_EQ(a.s.bombX[2], 106);
    EXPECT_EQ(a.s.bombY[2], 103);
    EXPECT_EQ(a.s.bombsActive, 3);
}

TEST(BombDrop, TheThresholdIsAStrictPercentage) {
    // The first draw decides the drop (r × 100 > threshold), the second the kind (r × 100 > 85).
    struct Case {
        float lo, hi;
        int threshold;
        bool drops;
    };
    // A draw from 0.95 up gives at least 95, which is over 94 and drops; one below 0.94 stays
    // under 94 and does not.
    const Case cases[] = {{0.95f, 1.0f, 94, true}, {0.0f, 0.94f, 94, false}, {0.81f, 1.0f, 80, true}};
    for (const Case& c : cases) {
        // The seed is picked so that the first draw falls in the wanted range, which makes the
        // outcome certain without replacing the generator.
        Arena a(test::seedWhere(1, [&](const std::vector<float>& r) { return r[0] >= c.lo && r[0] < c.hi; }));
        a.s.bombThreshold = std::int16_t(c.threshold);
        dropBomb(a.g);
        EXPECT_EQ(a.s.bombsActive == 1, c.drops) << c.lo << ".." << c.hi;
    }
}

// The second draw makes the bomb fast when it exceeds 0.85, on either side
// of which these draws lie just.
TEST(BombDrop, AboutOneBombInSevenIsFast) {
    struct Case {
        float lo, hi;
        bool fast;
    };
    for (const Case& c :
         {Case{0.85f, 0.855f, true}, Case{0.845f, 0.85f, false}, Case{0.9f, 1.0f, true}, Case{0.0f, 0.5f, false}}) {
        // Both bounds are left out, so a draw of exactly 0.85, where rounding could decide, is
        // never used. r[1] is the second draw, the one for the kind.
        Arena a(test::seedWhere(2, [&](const std::vector<float>& r) { return r[1] > c.lo && r[1] < c.hi; }));
        // Any first draw now passes, so the seed has to suit only the second one.
        a.s.bombThreshold = -1;
        dropBomb(a.g);
        ASSERT_TRUE(a.s.bombActive[1]);
        // Kind 1 is the fast bomb and kind 0 the slow one.
        EXPECT_EQ(a.s.bombKind[1], c.fast ? 1 : 0) << c.lo << ".." << c.hi;
    }
}

// ---- the fall ----

// A bomb in slot k at (x, y) of a kind.
void place(Arena& a, int k, int x, int y, int kind = 0) {
    // Only the state is set and nothing is drawn, so a test that looks at the bomb's old pixels
    // must paint them itself.
    a.s.bombActive[k] = -1;
    a.s.bombX[k] = std::int16_t(x);
    a.s.bombY[k] = std::int16_t(y);
    a.s.bombKind[k] = std::int16_t(kind);
    // The count goes up whatever the slot held, so placing into a slot already in flight would
    // count it twice.
    a.s.bombsActive = std::int16_t(a.s.bombsActive + 1);
}

// The limit applies to the row after the step, which is 1 for a slow bomb and 2 for a fast one.
// From 193 a slow bomb reaches 194 and stays, while a fast one reaches 195 and is gone.
TEST(BombFall, VanishesUnseenBelowRow194) {
    struct Case {
        int kind, y, after;
        bool gone;
    };
    const Case cases[] = {
        {0, 193, 194, false}, {0, 194, 195, true}, {1, 192, 194, false}, {1, 193, 195, true}, {1, 194, 196, true}};
    for (const Case& c : cases) {
        Arena a;
        place(a, 1, 100, c.y, c.kind);
        // Paints the bomb's 3 by 5 box by hand, as an earlier step would have left it.
        fillBox(a.g.machine, 100, std::int16_t(c.y), 102, std::int16_t(c.y + 4), a.k.COLOR_BOMB);
        fillBox(a.g.machine, 100, 199, 102, 199, a.k.COLOR_GROUND);
        moveBombs(a.g);
        // The row is advanced even when the bomb ends on this step.
        EXPECT_EQ(a.s.bombY[1], c.after);
        EXPECT_EQ(a.s.bombActive[1] == 0, c.gone) << "kind " << c.kind << " from " << c.y;
        EXPECT_EQ(a.s.bombsActive, c.gone ? 0 : 1);
        // The old place is erased where the bomb is not drawn again; the
        // ground line is never touched.
        EXPECT_EQ(a.count(100, c.y, 102, c.gone ? c.y + 4 : c.after - 1, a.k.COLOR_BOMB), 0);
        EXPECT_EQ(a.count(100, 199, 102, 199, a.k.COLOR_GROUND), 3);
    }
}

TEST(BombFall, EndsOnAShieldAndErodesIt) {
    Arena a;
    // A start other than 0 shows that the splash is taken from the cursor's place. It must be set
    // before splashPixels reads the state.
    a.s.splashCursor = 40;
    fillBox(a.g.machine, 90, 156, 113, 171, a.k.COLOR_SHIELD);
    place(a, 2, 100, 150);  // moves to 151 and reads row 156
    // The splash is centred on (x, y + 7) = (100, 158): rows 154..160, the
    // two above the shield's top already background.
    std::set<std::pair<int, int>> expected;
    // Worked out before moveBombs, which moves the cursor on and would make this a different
    // splash. Pixels above row 156 are left out because they were background already.
    for (auto [x, y] : test::splashPixels(a.s, 100, 158))
        if (y >= 156) expected.insert({x, y});
    moveBombs(a.g);
    EXPECT_FALSE(a.s.bombActive[2]);
    EXPECT_EQ(a.s.bombsActive, 0);
    // Each splash moves the cursor on by 20.
    EXPECT_EQ(a.s.splashCursor, 60);
    // The sets must be equal, so a pixel too many fails just as a missing one does.
    EXPECT_EQ(test::backgroundPixels(a.g, 90, 156, 113, 171), expected);
}

TEST(BombFall, OnlyTheOuterColumnsAreTested) {
    struct Case {
        int column;  // of the bomb's three, 0..2
        bool found;
    };
    // 251 is the shield's colour and 255 the cannon's. Both end the bomb, but only 255 counts as a
    // hit on the cannon.
    for (int colour : {251, 255})
        for (Case c : {Case{0, true}, Case{1, false}, Case{2, true}}) {
            Arena a;
            place(a, 1, 100, 120);
            // The bomb steps to 121 and covers rows 121 to 125, so 126 is the row right below it,
            // where it looks for obstacles.
            setPixel(a.g.machine, std::int16_t(100 + c.column), 126, std::int16_t(colour));
            moveBombs(a.g);
            EXPECT_EQ(a.s.bombActive[1] == 0, c.found) << "colour " << colour << " column " << c.column;
            EXPECT_EQ(a.s.cannonHit != 0, c.found && colour == 255);
        }
}

TEST(BombFall, PassesOverAliensShotsAndTheWreck) {
    // 1 and 110 are the two ends of the range of alien colours.
    for (int colour : {1, 110, 254, 252, 249, 247, 250}) {
        Arena a;
        place(a, 1, 100, 120);
        // All three columns are painted, so both tested ones see the colour.
        fillBox(a.g.machine, 100, 126, 102, 126, std::int16_t(colour));
        moveBombs(a.g);
        EXPECT_TRUE(a.s.bombActive[1]) << colour;
        EXPECT_EQ(a.s.bombY[1], 121);
    }
}

TEST(BombFall, AShieldBelowOneColumnWinsOverTheCannonBelowTheOther) {
    Arena a;
    place(a, 1, 100, 120);
    // The cannon is under the left column and the shield under the right, so the result cannot
    // come from simply taking the first column that finds something.
    setPixel(a.g.machine, 100, 126, a.k.COLOR_CANNON);
    setPixel(a.g.machine, 102, 126, a.k.COLOR_SHIELD);
    moveBombs(a.g);
    EXPECT_FALSE(a.s.bombActive[1]);
    EXPECT_FALSE(a.s.cannonHit);
    // The cursor has moved by one splash, so the shield was really eroded.
    EXPECT_EQ(a.s.splashCursor, 20);
}

// The cannon's box painted in its colour, and the icon of the life in play.
void stageCannon(Arena& a, int x) {
    a.s.cannonX = std::int16_t(x);
    // The bomb finds the cannon by its colour on the screen, so setting cannonX alone would not
    // let it be hit.
    fillBox(a.g.machine, std::int16_t(x), 183, std::int16_t(x + 14), 190, a.k.COLOR_CANNON);
    // The icon's place depends on the lives, so a test that wants another number must set it
    // before calling this.
    const std::int16_t icon = lifeIconX(a.g, a.s.lives);
    fillBox(a.g.machine, icon, 12, std::int16_t(icon + 14), 19, a.k.COLOR_CANNON);
}

TEST(BombFall, DestroysTheCannonAndTheIconOfTheLifeInPlay) {
    Arena a;
    // Created before the hit, so that it sees the writes to the sound chip.
    test::FmRecorder fm(a.t->machine);
    a.s.lives = 2;
    // A leftover value shows that the hit itself sets the ticks back to 0.
    a.s.cannonHitTicks = 130;  // as the last loss left it
    stageCannon(a, 120);
    place(a, 1, 130, 177);  // moves to 178 and reads row 183, the cannon's top
    moveBombs(a.g);
    EXPECT_FALSE(a.s.bombActive[1]);
    EXPECT_EQ(a.s.bombsActive, 0);
    EXPECT_TRUE(a.s.cannonHit);
    EXPECT_EQ(a.s.cannonHitTicks, 0);
    EXPECT_EQ(a.s.lives, 2);  // the loss sequence takes the life
    EXPECT_EQ(a.count(120, 183, 134, 190, a.k.COLOR_CANNON), 0);
    EXPECT_EQ(a.count(182, 12, 197, 20, a.k.COLOR_CANNON), 0);  // icon 2 erased
    // The single write of 0 switches the march note off.
    EXPECT_EQ(fm.keyWrites(a.k.VOICE_MARCH), std::vector<int>{0});
}

TEST(BombFall, OfTwoBombsReachingTheCannonTheLowerSlotWinsAndTheOtherFallsOn) {
    Arena a;
    stageCannon(a, 120);
    // Slots are handled in rising order. Both bombs would read row 183 inside the cannon's columns
    // 120 to 134, but the hit by slot 4 removes the cannon's colour before slot 6 looks for it.
    place(a, 4, 122, 177);
    place(a, 6, 130, 176, 1);  // fast: moves to 178 as well
    moveBombs(a.g);
    EXPECT_TRUE(a.s.cannonHit);
    EXPECT_FALSE(a.s.bombActive[4]);
    EXPECT_TRUE(a.s.bombActive[6]);
    EXPECT_EQ(a.s.bombY[6], 178);
    EXPECT_EQ(a.s.bombsActive, 1);
}

// From a game's eighth wave on the limit is BOMB_SLOTS (20): slot 20 takes
// a bomb once the 19 below it fly, its bomb falls, shows and strikes as any
// other does, and the next wave's set-up frees it with the rest.
TEST(BombFall, TheHighestSlotTakesABombThatFallsAndStrikesAsAnyOther) {
    Arena a;
    a.s.bombLimit = BOMB_SLOTS;
    // Fills slots 1 to 19 at columns 50 to 230, with place keeping the count in step.
    for (int k = 1; k < BOMB_SLOTS; ++k) place(a, k, 40 + 10 * k, 20);  // high above everything
    a.s.bombThreshold = -1;
    a.s.marchIndex = 3;  // the lowest row: never blocked
    dropBomb(a.g);
    ASSERT_TRUE(a.s.bombActive[BOMB_SLOTS]);
    EXPECT_EQ(a.s.bombX[BOMB_SLOTS], a.s.alienX[3] + 5);
    EXPECT_EQ(a.s.bombY[BOMB_SLOTS], a.s.alienY[3] + 8);
    EXPECT_EQ(a.s.bombsActive, BOMB_SLOTS);
    EXPECT_EQ(a.randomDraws([&] { dropBomb(a.g); }), 0) << "with every slot in flight nothing is drawn";

    // Saved before the move, to compare with the state after it.
    const std::int16_t x = a.s.bombX[BOMB_SLOTS], y = a.s.bombY[BOMB_SLOTS];
    const std::int16_t kind = a.s.bombKind[BOMB_SLOTS];
    moveBombs(a.g);
    EXPECT_EQ(a.s.bombY[BOMB_SLOTS], y + (kind ? 2 : 1));
    EXPECT_TRUE(test::blockShows(a.g, x, a.s.bombY[BOMB_SLOTS], a.g.sprites.bombImages, kind));

    // The bomb's three columns then lie over columns 5 to 7 of the cannon's 15.
    stageCannon(a, x - 5);
    a.s.bombY[BOMB_SLOTS] = 177;  // reads the cannon's top row on its next step
    // A slow bomb steps from 177 to 178 and reads row 183. A fast one would reach 179 and read the
    // row after it.
    a.s.bombKind[BOMB_SLOTS] = 0;
    moveBombs(a.g);
    EXPECT_TRUE(a.s.cannonHit);
    EXPECT_FALSE(a.s.bombActive[BOMB_SLOTS]);
    EXPECT_EQ(a.s.bombsActive, BOMB_SLOTS - 1);

    // Only the flag is set again, while the count stays at 19. The set-up must therefore clear the
    // flags and the count without relying on one to match the other.
    a.s.bombActive[BOMB_SLOTS] = -1;
    a.s.cannonHit = 0;
    setUpWave(a.g);
    // The limit is already at the number of slots and must not grow past it.
    EXPECT_EQ(a.s.bombLimit, BOMB_SLOTS);
    for (int k = 1; k <= BOMB_SLOTS; ++k) EXPECT_FALSE(a.s.bombActive[std::size_t(k)]) << "slot " << k;
    EXPECT_EQ(a.s.bombsActive, 0);
}

TEST(BombFall, SlotsAboveTheLimitAreLeftAlone) {
    Arena a;
    a.s.bombLimit = 13;
    // Slot 14 is marked as in flight, so only the limit of 13 can keep moveBombs from stepping it
    // to 101.
    place(a, 14, 100, 100);
    moveBombs(a.g);
    EXPECT_EQ(a.s.bombY[14], 100);
}

}  // namespace
}  // namespace retrace
