// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include "game/cannon.hpp"
#include "graphics/raster.hpp"
#include "support/waves_support.hpp"

namespace retrace {
namespace {

using test::Arena;

// The cannon and shot sections of one tick, in their order.
void cannonTick(Arena& a) {
    if (!a.s.cannonHit) moveCannon(a.g);
    if (a.s.shotActive) moveShot(a.g);
}

// ---- moving ----

struct MoveCase {
    int startX;
    std::uint8_t keys;
    int endX;
};

class CannonMove : public ::testing::TestWithParam<MoveCase> {};

TEST_P(CannonMove, CtrlGoesLeftAltGoesRightWithinTheLimits) {
    Arena a;
    const MoveCase& c = GetParam();
    a.s.cannonX = std::int16_t(c.startX);
    fillBox(a.g.machine, a.s.cannonX, 183, std::int16_t(a.s.cannonX + 14), 190, a.k.COLOR_CANNON);
    a.hold(c.keys);
    moveCannon(a.g);
    EXPECT_EQ(a.s.cannonX, c.endX);
    EXPECT_EQ(a.s.shiftState, c.keys);
    EXPECT_EQ(a.s.cannonY, 183);
    // The old box is erased wherever the new one does not cover it.
    for (int x = c.startX; x < c.startX + 15; ++x)
        if (x < c.endX || x >= c.endX + 15) {
            EXPECT_EQ(a.count(x, 183, x, 190, a.k.COLOR_CANNON), 0) << x;
        }
}

INSTANTIATE_TEST_SUITE_P(Keys, CannonMove,
                         ::testing::Values(MoveCase{100, SHIFT_CTRL, 99}, MoveCase{100, SHIFT_ALT, 101},
                                           MoveCase{100, SHIFT_CTRL | SHIFT_ALT, 100},
                                           MoveCase{50, SHIFT_CTRL, 50},              // at the left limit
                                           MoveCase{50, SHIFT_CTRL | SHIFT_ALT, 51},  // only away from it
                                           MoveCase{255, SHIFT_ALT, 255},             // at the right limit
                                           // Left first brings it off the limit, so right moves it back.
                                           MoveCase{255, SHIFT_CTRL | SHIFT_ALT, 255},
                                           MoveCase{100, 2, 100},  // left Shift does nothing
                                           MoveCase{51, SHIFT_CTRL, 50}, MoveCase{254, SHIFT_ALT, 255}),
                         [](const ::testing::TestParamInfo<MoveCase>& info) {
                             return "x" + std::to_string(info.param.startX) + "_keys" + std::to_string(info.param.keys);
                         });

// ---- firing ----

TEST(CannonFire, NeedsTheKeySeenUpOnceAndFiresOncePerPress) {
    Arena a;
    a.s.cannonX = 120;
    a.hold(SHIFT_RIGHT);  // held since before the wave: fireReady is false
    for (int tick = 0; tick < 5; ++tick) cannonTick(a);
    EXPECT_FALSE(a.s.shotActive);
    EXPECT_EQ(a.s.shotsFired, 0);

    a.hold(0);
    cannonTick(a);
    EXPECT_TRUE(a.s.fireReady);
    a.hold(SHIFT_RIGHT);
    moveCannon(a.g);
    EXPECT_TRUE(a.s.shotActive);
    EXPECT_EQ(a.s.shotX, 127);  // the cannon's middle column
    EXPECT_EQ(a.s.shotY, 180);
    EXPECT_TRUE(a.s.shotSoundOn);
    EXPECT_EQ(a.s.shotSoundTimer, 10);
    EXPECT_EQ(a.s.shotsFired, 1);
    EXPECT_FALSE(a.s.fireReady);

    // Held through the whole flight: nothing more when the shot has ended.
    moveShot(a.g);
    while (a.s.shotActive) cannonTick(a);
    for (int tick = 0; tick < 5; ++tick) cannonTick(a);
    EXPECT_EQ(a.s.shotsFired, 1);
    a.hold(0);
    cannonTick(a);
    a.hold(SHIFT_RIGHT);
    cannonTick(a);
    EXPECT_EQ(a.s.shotsFired, 2);
}

TEST(CannonFire, KeyUpDuringAShotDoesNotArmTheNextOne) {
    Arena a;
    a.s.fireReady = a.k.FLAG_TRUE;
    a.hold(SHIFT_RIGHT);
    cannonTick(a);
    ASSERT_TRUE(a.s.shotActive);
    a.hold(0);
    cannonTick(a);
    EXPECT_FALSE(a.s.fireReady);  // the shot is still in flight
}

TEST(CannonFire, NothingFiresDuringAnAlienExplosion) {
    Arena a;
    a.s.fireReady = a.k.FLAG_TRUE;
    a.s.alienExplosionTimer = 3;
    a.hold(SHIFT_RIGHT);
    moveCannon(a.g);
    EXPECT_FALSE(a.s.shotActive);
    EXPECT_FALSE(a.s.fireReady);

    // The key released during the explosion does not arm the cannon either.
    a.hold(0);
    moveCannon(a.g);
    EXPECT_FALSE(a.s.fireReady);
    a.s.alienExplosionTimer = 0;
    a.hold(SHIFT_RIGHT);
    moveCannon(a.g);  // a press held through the explosion
    EXPECT_FALSE(a.s.shotActive);
    a.hold(0);
    moveCannon(a.g);
    a.hold(SHIFT_RIGHT);
    moveCannon(a.g);
    EXPECT_TRUE(a.s.shotActive);
}

// ---- the shot's flight ----

TEST(Shot, RisesThreePixelsATickFrom177To30AndEndsAt27) {
    Arena a;
    test::FmRecorder fm(a.t->machine);
    a.s.cannonX = 100;
    a.s.fireReady = a.k.FLAG_TRUE;
    a.hold(SHIFT_RIGHT);
    moveCannon(a.g);
    const int x = 107;

    std::vector<int> drawnTops;
    while (a.s.shotActive) {
        moveShot(a.g);
        if (a.s.shotActive) {
            drawnTops.push_back(a.s.shotY);
            // Exactly the four rows of the shot are in its colour.
            EXPECT_EQ(a.count(x, 0, x, 199, a.k.COLOR_SHOT), 4);
            EXPECT_EQ(a.count(x, a.s.shotY, x, a.s.shotY + 3, a.k.COLOR_SHOT), 4);
        }
    }
    ASSERT_EQ(drawnTops.size(), 50u);
    EXPECT_EQ(drawnTops.front(), 177);
    EXPECT_EQ(drawnTops.back(), 30);
    EXPECT_EQ(a.s.shotY, 27);
    EXPECT_EQ(a.count(x, 0, x, 199, a.k.COLOR_SHOT), 0);  // the last step erased and drew nothing

    // The sound: nine random pitches in block 5, then switched off.
    const int voice = a.k.VOICE_SHOT;
    EXPECT_EQ(fm.noteOns(voice), 9);
    EXPECT_EQ(fm.noteOffs(voice), 1);
    EXPECT_EQ(fm.keyWrites(voice).back(), 0);
    for (int value : fm.keyWrites(voice))
        if (value) {
            EXPECT_EQ(value & 0x1C, 5 << 2);
        }
    EXPECT_FALSE(a.s.shotSoundOn);
}

TEST(Shot, FlightDrawsOneRandomNumberForEachOfItsNinePitches) {
    Arena a;
    a.s.fireReady = a.k.FLAG_TRUE;
    a.hold(SHIFT_RIGHT);
    EXPECT_EQ(a.randomDraws([&] {
        moveCannon(a.g);
        while (a.s.shotActive) moveShot(a.g);
    }),
              9);
}

// ---- what the shot finds ----

struct HitCase {
    const char* name;
    int upper;    // colour at the shot's new tip
    int middle;   // one row below it
    int lower;    // two rows below it
    int alien;    // alien destroyed, 0 for none
    bool flies;   // the shot goes on
    bool ship;    // the ship is hit
    bool eroded;  // the shield is eroded
};

class ShotHit : public ::testing::TestWithParam<HitCase> {};

constexpr int BG = -1, SHIELD = 251, SHIP = 246, BOMB = 253, TEXT = 250;

TEST_P(ShotHit, TestsAlienThenShieldOnTheTipThenShip) {
    const HitCase& c = GetParam();
    Arena a;
    test::FmRecorder fm(a.t->machine);
    // The shot at x 150, moving from 120 to 117: it reads rows 117 and 119.
    a.s.shotActive = a.k.FLAG_TRUE;
    a.s.shotX = 150;
    a.s.shotY = 120;
    a.s.shotSoundOn = a.k.FLAG_TRUE;
    a.s.shotSoundTimer = 5;
    a.s.shipX = 200;  // a ship image somewhere else
    auto paint = [&](int y, int colour) {
        if (colour != BG) setPixel(a.g.machine, 150, std::int16_t(y), std::int16_t(colour));
    };
    paint(117, c.upper);
    paint(118, c.middle);
    paint(119, c.lower);
    const std::int16_t cursor = a.s.splashCursor;
    const std::int16_t left = a.s.aliensLeft;

    moveShot(a.g);

    EXPECT_EQ(a.s.shotActive != 0, c.flies);
    EXPECT_EQ(a.s.aliensLeft, left - (c.alien ? 1 : 0));
    if (c.alien) {
        EXPECT_FALSE(a.s.alienAlive[c.alien]);
        EXPECT_EQ(a.s.alienExplosionX, a.s.alienX[c.alien]);
    }
    EXPECT_EQ(a.s.shipExploding != 0, c.ship);
    EXPECT_EQ(a.s.splashCursor != cursor, c.eroded);
    if (c.flies) {
        EXPECT_EQ(a.count(150, 117, 150, 120, a.k.COLOR_SHOT), 4);  // drawn over whatever was there
        EXPECT_EQ(fm.noteOffs(a.k.VOICE_SHOT), 0);
    }
    if (c.alien || c.eroded) {
        EXPECT_FALSE(a.s.shotSoundOn);
        EXPECT_EQ(fm.keyWrites(a.k.VOICE_SHOT).back(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Colours, ShotHit,
                         ::testing::Values(HitCase{"background", BG, BG, BG, 0, true, false, false},
                                           HitCase{"upperAlien", 43, BG, BG, 22, false, false, false},
                                           HitCase{"lowerAlien", BG, BG, 44, 22, false, false, false},
                                           HitCase{"firstColour", 1, BG, 110, 1, false, false, false},
                                           HitCase{"lastColour", SHIELD, BG, 110, 55, false, false, false},
                                           HitCase{"lowerAlienBeatsUpperShield", SHIELD, BG, 45, 23, false, false,
                                                   false},
                                           HitCase{"upperAlienBeatsLowerShip", 89, BG, SHIP, 45, false, false, false},
                                           HitCase{"upperShield", SHIELD, BG, BG, 0, false, false, true},
                                           HitCase{"lowerShieldFliesOn", BG, SHIELD, SHIELD, 0, true, false, false},
                                           HitCase{"upperShip", SHIP, BG, BG, 0, false, true, false},
                                           HitCase{"lowerShip", BG, BG, SHIP, 0, false, true, false},
                                           HitCase{"shieldBeatsShip", SHIELD, BG, SHIP, 0, false, false, true},
                                           HitCase{"middleRowAlienUnseen", BG, 30, BG, 0, true, false, false},
                                           HitCase{"bombAndText", BOMB, BG, TEXT, 0, true, false, false},
                                           HitCase{"colour111IsNoAlien", 111, BG, 0, 0, true, false, false}),
                         [](const ::testing::TestParamInfo<HitCase>& info) { return std::string(info.param.name); });

// The shield's splash is centred on the shot's tip, after its step.
TEST(ShotHit, ErodesTheShieldAroundItsTip) {
    Arena a;
    a.s.splashCursor = 60;
    fillBox(a.g.machine, 140, 100, 160, 119, a.k.COLOR_SHIELD);
    a.s.shotActive = a.k.FLAG_TRUE;
    a.s.shotX = 150;
    a.s.shotY = 120;  // moves to 117
    const auto expected = test::splashPixels(a.s, 150, 117);
    moveShot(a.g);
    EXPECT_FALSE(a.s.shotActive);
    EXPECT_EQ(test::backgroundPixels(a.g, 140, 100, 160, 119), expected);
}

// ---- destroying an alien ----

TEST(DestroyAlien, ScoresByRow) {
    const std::pair<int, int> cases[] = {{1, 10}, {22, 10}, {23, 20}, {44, 20}, {45, 30}, {55, 30}};
    for (auto [alien, points] : cases) {
        Arena a;
        destroyAlien(a.g, std::int16_t(alien));
        EXPECT_EQ(a.s.score, points) << "alien " << alien;
    }
}

TEST(DestroyAlien, ErasesTheAlienAndStartsTheExplosion) {
    Arena a;
    const int i = 30, x = a.s.alienX[i], y = a.s.alienY[i];
    fillBox(a.g.machine, std::int16_t(x), std::int16_t(y), std::int16_t(x + 11), std::int16_t(y + 7), 59);
    destroyAlien(a.g, i);
    EXPECT_EQ(a.count(x, y, x + 11, y + 7, 59), 0);
    EXPECT_FALSE(a.s.alienAlive[i]);
    EXPECT_EQ(a.s.aliensLeft, 54);
    EXPECT_EQ(a.s.alienExplosionTimer, 15);
    EXPECT_EQ(a.s.alienExplosionX, x);
    EXPECT_EQ(a.s.alienExplosionY, y);
    EXPECT_EQ(a.s.marchNoteTicks, 12);
}

// The explosion takes the image of the band the march draws the alien in:
// upper above 148, split from 148 to 155, lower from 156 on.
TEST(DestroyAlien, TheExplosionTakesTheImageOfTheAliensHeightBand) {
    const std::pair<int, int> cases[] = {{103, 0}, {147, 0}, {148, 1}, {155, 1}, {156, 2}, {173, 2}};
    for (auto [y, frame] : cases) {
        Arena a;
        a.s.alienY[7] = std::int16_t(y);
        destroyAlien(a.g, 7);
        EXPECT_TRUE(test::blockShows(a.g, a.s.alienX[7], y, a.g.sprites.alienBlastImages, frame)) << "y " << y;
    }
}

TEST(DestroyAlien, MarchNotesShortenAsTheFormationThinsAndStopAtTheLast) {
    struct Case {
        int leftBefore, ticksAfter;
    };
    const Case cases[] = {{13, 12}, {12, 11}, {11, 11}, {10, 10}, {9, 10}, {3, 7}, {2, 6}};
    for (const Case& c : cases) {
        Arena a;
        a.s.aliensLeft = std::int16_t(c.leftBefore);
        destroyAlien(a.g, 5);
        EXPECT_EQ(a.s.marchNoteTicks, c.ticksAfter) << c.leftBefore << " aliens before";
    }

    Arena a;
    test::FmRecorder fm(a.t->machine);
    a.s.aliensLeft = 1;
    a.s.marchNoteTicks = 6;
    destroyAlien(a.g, 5);
    EXPECT_EQ(a.s.aliensLeft, 0);
    EXPECT_EQ(a.s.marchNoteTicks, 6);
    EXPECT_EQ(fm.keyWrites(a.k.VOICE_MARCH), std::vector<int>{0});
}

TEST(DestroyAlien, AShotFiredBeforeTheCannonWasLostStillScores) {
    Arena a;
    a.s.cannonHit = a.k.FLAG_TRUE;
    a.s.shotActive = a.k.FLAG_TRUE;
    a.s.shotX = 150;
    a.s.shotY = 120;
    setPixel(a.g.machine, 150, 117, 100);  // alien 50
    cannonTick(a);
    EXPECT_FALSE(a.s.alienAlive[50]);
    EXPECT_EQ(a.s.score, 30);
}

}  // namespace
}  // namespace retrace
