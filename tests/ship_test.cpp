// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cmath>

#include "game/cannon.hpp"
#include "game/ship.hpp"
#include "game/waves.hpp"
#include "graphics/raster.hpp"
#include "graphics/text.hpp"
#include "support/waves_support.hpp"

namespace retrace {
namespace {

using test::Arena;

// The three ship sections of one tick, in their order.
void shipTick(Arena& a) {
    // The launch comes before the move, so a new ship takes its first step in the same tick:
    // launchShip puts it at 32 or 272 with the move timer at 1, and moveShip takes it to 33 or
    // 271.
    launchShip(a.g);
    moveShip(a.g);
    showShipPoints(a.g);
}

// ---- the launch ----

struct LaunchCase {
    const char* name;
    // Loaded into shipClock and aliensLeft before the call.
    int clock, aliens;
    bool active, exploding;
    bool launches;
};

class ShipLaunch : public ::testing::TestWithParam<LaunchCase> {};

// Each refused case breaks one condition and meets the others, so a failure points to the rule
// that was lost.
TEST_P(ShipLaunch, ComesAtClock1750WithMoreThanNineAliens) {
    const LaunchCase& c = GetParam();
    Arena a;
    a.s.shipClock = std::int16_t(c.clock);
    a.s.aliensLeft = std::int16_t(c.aliens);
    // Flags in the game state hold -1 for true and 0 for false.
    a.s.shipActive = c.active ? -1 : 0;
    a.s.shipExploding = c.exploding ? -1 : 0;
    a.s.shipExplosionTimer = 50;
    // Starts at 2 so that the launch setting it to 1 can be seen.
    a.s.shipMoveTimer = 2;
    // A launch takes one random number, for the side. A refusal must take none, or the random
    // sequence would shift for whatever draws next.
    EXPECT_EQ(a.randomDraws([&] { launchShip(a.g); }), c.launches ? 1 : 0);
    EXPECT_EQ(a.s.shipsLaunched, c.launches ? 1 : 0);
    if (c.launches) {
        EXPECT_TRUE(a.s.shipActive);
        EXPECT_EQ(a.s.shipNote, 514);
        EXPECT_EQ(a.s.shipMoveTimer, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Conditions, ShipLaunch,
                         ::testing::Values(LaunchCase{"launches", 1750, 10, false, false, true},
                                           LaunchCase{"nineAliens", 1750, 9, false, false, false},
                                           LaunchCase{"clockBefore", 1749, 55, false, false, false},
                                           LaunchCase{"clockPast", 1751, 55, false, false, false},
                                           LaunchCase{"alreadyFlying", 1750, 55, true, false, false},
                                           LaunchCase{"pointsShown", 1750, 55, false, true, false}),
                         [](const ::testing::TestParamInfo<LaunchCase>& info) { return std::string(info.param.name); });

TEST(ShipLaunch, TheSideIsDrawnAtRandom) {
    for (bool left : {true, false}) {
        // Looks for a seed whose first random number falls on the wanted side of 0.5; above it the
        // ship starts at the left.
        Arena a(test::seedWhere(1, [&](const std::vector<float>& r) { return (r[0] > 0.5f) == left; }));
        a.s.shipClock = 1750;
        launchShip(a.g);
        // The start column and the step must agree: 32 goes right and 272 goes left, so the ship
        // crosses the screen instead of leaving at once.
        EXPECT_EQ(a.s.shipX, left ? 32 : 272);
        EXPECT_EQ(a.s.shipStepX, left ? 1 : -1);
    }
}

// ---- the flight ----

TEST(ShipFlight, CrossesIn240PositionsOneMoveEverySecondTick) {
    for (bool left : {true, false}) {
        Arena a(test::seedWhere(1, [&](const std::vector<float>& r) { return (r[0] > 0.5f) == left; }));
        test::FmRecorder fm(a.t->machine);
        a.s.shipClock = 1750;
        // Any value but 0 will do, so that a reset on escape would show.
        a.s.shotsFired = 7;
        std::vector<int> positions;
        int ticks = 0;
        std::vector<int> notes;
        // The body must run once before the test, because no ship is active until the first tick
        // launches it. The limit of 1000 ends the loop if the ship never leaves.
        do {
            const std::int16_t x = a.s.shipX;
            shipTick(a);
            ++ticks;
            // Ticks in which the ship waits are passed over, and so is the one in which it leaves,
            // since shipActive is then 0.
            if (a.s.shipActive && a.s.shipX != x) {
                positions.push_back(a.s.shipX);
                notes.push_back(a.s.shipNote);
            }
            // The three ship steps don't count the clock, so the test does it after them.
            a.s.shipClock = std::int16_t(a.s.shipClock + 1);
        } while (a.s.shipActive && ticks < 1000);

        // From 33 to 272, or from 271 down to 32, is 240 columns. The first move is on tick 1 and
        // the last on tick 1 + 2 * 239 = 479.
        ASSERT_EQ(positions.size(), 240u);
        EXPECT_EQ(positions.front(), left ? 33 : 271);
        EXPECT_EQ(positions.back(), left ? 272 : 32);
        for (std::size_t n = 1; n < positions.size(); ++n) ASSERT_EQ(positions[n] - positions[n - 1], left ? 1 : -1);
        EXPECT_EQ(ticks, 481);        // the launch tick's move, then one every second tick: leaves on the 481st
        EXPECT_EQ(a.s.shipClock, 1);  // reset when it left, then counted at the tick's end
        // The launch sets 514 and each move takes 15 off. After 439 the next would be 424, and the
        // note returns to 514 instead, giving a cycle of six.
        EXPECT_EQ(std::vector<int>(notes.begin(), notes.begin() + 7),
                  (std::vector<int>{499, 484, 469, 454, 439, 514, 499}));
        // One note starts for each move, and the last key write of 0 silences the voice when the
        // ship leaves.
        EXPECT_EQ(fm.noteOns(a.k.VOICE_SHIP), 240);
        EXPECT_EQ(fm.keyWrites(a.k.VOICE_SHIP).back(), 0);
        // The ship's box is erased behind it: no ship colour is left.
        EXPECT_EQ(a.count(0, 28, 319, 34, a.k.COLOR_SHIP), 0);
        EXPECT_EQ(a.s.shotsFired, 7) << "a ship that escapes leaves the shot count alone";
    }
}

TEST(ShipFlight, EachMoveErasesTheOldBox) {
    Arena a;
    a.s.shipActive = -1;
    a.s.shipX = 100;
    a.s.shipStepX = 1;
    // At 1 the move is due on the next call; the move then sets 2, so the call after it only
    // counts down.
    a.s.shipMoveTimer = 1;
    a.s.shipNote = 514;
    fillBox(a.g.machine, 100, 28, 115, 34, a.k.COLOR_SHIP);
    moveShip(a.g);
    EXPECT_EQ(a.s.shipX, 101);
    EXPECT_EQ(a.s.shipMoveTimer, 2);
    // A step to the right uncovers just column 100, so that is the column to check for a leftover
    // strip.
    EXPECT_EQ(a.count(100, 28, 100, 34, a.k.COLOR_SHIP), 0);
    moveShip(a.g);
    EXPECT_EQ(a.s.shipX, 101);  // waits a tick
}

// ---- the hit and the points ----

struct PointsCase {
    // The shot count includes the shot now in flight, and the ship count includes the ship being
    // hit.
    int shots, launched;
    bool lucky;
};

class ShipHit : public ::testing::TestWithParam<PointsCase> {};

// The 300 points need shot 23 on the first ship or shot 15 on a later one. The cases on either
// side of these counts, and those with the two swapped, get random points.
TEST_P(ShipHit, TheRightShotScores300AnyOtherAThirdEach50To150) {
    const PointsCase& c = GetParam();
    Arena a;
    a.s.shipActive = -1;
    a.s.shipX = 150;
    a.s.shotsFired = std::int16_t(c.shots);
    a.s.shipsLaunched = std::int16_t(c.launched);
    a.s.shotActive = -1;
    // Column 157 lies within the ship's box, 150 to 165.
    a.s.shotX = 157;
    fillBox(a.g.machine, 150, 28, 165, 34, a.k.COLOR_SHIP);
    test::FmRecorder fm(a.t->machine);
    // The fixed 300 takes no random number; the other scores take one.
    EXPECT_EQ(a.randomDraws([&] { hitShip(a.g); }), c.lucky ? 0 : 1);
    if (c.lucky) EXPECT_EQ(a.s.shipPoints, 300);
    else EXPECT_TRUE(a.s.shipPoints == 50 || a.s.shipPoints == 100 || a.s.shipPoints == 150) << a.s.shipPoints;
    EXPECT_EQ(a.s.score, a.s.shipPoints);
    EXPECT_EQ(a.count(150, 28, 165, 34, a.k.COLOR_SHIP), 0);
    // The points are written where the ship was, from its left column on row 28.
    EXPECT_TRUE(test::textShows(a.g, 150, 28, std::to_string(a.s.shipPoints))) << a.s.shipPoints;
    EXPECT_TRUE(fm.keyWrites(a.k.VOICE_SHIP).empty()) << "the hit sends nothing to the ship's voice";
    EXPECT_FALSE(a.s.shipActive);
    EXPECT_TRUE(a.s.shipExploding);
    // Starts the points display that showShipPoints counts down, with 432 as the note it climbs
    // from.
    EXPECT_EQ(a.s.shipExplosionTimer, 120);
    EXPECT_EQ(a.s.shipNote, 432);
    EXPECT_FALSE(a.s.shotActive);
    // Counting starts again from 0, so the next ship's 15 shots are counted from this hit.
    EXPECT_EQ(a.s.shotsFired, 0);
}

INSTANTIATE_TEST_SUITE_P(Shots, ShipHit,
                         ::testing::Values(PointsCase{23, 1, true}, PointsCase{22, 1, false}, PointsCase{24, 1, false},
                                           PointsCase{15, 1, false}, PointsCase{15, 2, true}, PointsCase{15, 5, true},
                                           PointsCase{23, 2, false}, PointsCase{23, 0, false},
                                           PointsCase{14, 2, false}),
                         [](const ::testing::TestParamInfo<PointsCase>& info) {
                             // Gives names such as shot23_ship1. GoogleTest takes only letters,
                             // digits and underscores here, and the names must differ.
                             return "shot" + std::to_string(info.param.shots) + "_ship" +
                                    std::to_string(info.param.launched);
                         });

TEST(ShipHit, RandomPointsAreFiftyTimesTheFloorOf3rPlus1) {
    // The values sit close to the steps at one third and two thirds. For r = 0.5, 3 * 0.5 + 1 =
    // 2.5, whose floor 2 gives 100. The largest float below 1 must still give 150, not 200.
    const std::pair<float, int> cases[] = {{0.0f, 50},
                                           {0.33333331f, 50},
                                           {0.33333334f, 100},
                                           {0.5f, 100},
                                           {0.6666666f, 100},
                                           {0.6666667f, 150},
                                           {std::nextafter(1.0f, 0.0f), 150}};
    for (auto [r, points] : cases) EXPECT_EQ(randomShipPoints(r), points) << r;
}

TEST(ShipHit, TheShotThatHitsCountsTowards300) {
    Arena a;
    a.s.shipActive = -1;
    a.s.shipX = 140;
    a.s.shipsLaunched = 1;
    // One short of 23: moveCannon counts the shot as it fires, before the hit is scored, so the
    // ship is worth 300.
    a.s.shotsFired = 22;
    // Column 143 is inside the ship's box, 140 to 155.
    a.s.cannonX = 136;  // the shot rises in column 143
    a.s.fireReady = -1;
    fillBox(a.g.machine, 140, 28, 155, 34, a.k.COLOR_SHIP);
    a.hold(SHIFT_RIGHT);
    moveCannon(a.g);
    EXPECT_EQ(a.s.shotsFired, 23);
    while (a.s.shotActive) moveShot(a.g);
    EXPECT_EQ(a.s.shipPoints, 300);
    EXPECT_EQ(a.s.score, 300);
}

TEST(ShipPoints, ShownFor120TicksThenTheir25By10BoxIsErased) {
    Arena a;
    test::FmRecorder fm(a.t->machine);
    a.s.shipX = 120;
    a.s.shipPoints = 50;
    a.s.shipExploding = -1;
    a.s.shipExplosionTimer = 120;
    a.s.shipNote = 432;
    a.s.shipClock = 900;
    // The painted area reaches beyond the points box on all sides, so erasing too much shows as
    // well as erasing too little.
    fillBox(a.g.machine, 110, 20, 160, 45, a.k.COLOR_TEXT);
    std::vector<int> notes;
    // Stops after 119 ticks with the points still up; the 120th call is made on its own below.
    for (int tick = 1; tick < 120; ++tick) {
        showShipPoints(a.g);
        notes.push_back(a.s.shipNote);
        ASSERT_TRUE(a.s.shipExploding) << tick;
    }
    EXPECT_EQ(a.count(120, 28, 144, 37, a.k.COLOR_BACKGROUND), 0);
    showShipPoints(a.g);
    EXPECT_FALSE(a.s.shipExploding);
    // The clock restarts when the points go, so the wait for the next ship runs from here and not
    // from the hit.
    EXPECT_EQ(a.s.shipClock, 0);
    // Exactly the box (120, 28)..(144, 37) is erased.
    EXPECT_EQ(a.count(110, 20, 160, 45, a.k.COLOR_BACKGROUND), 25 * 10);
    EXPECT_EQ(a.count(120, 28, 144, 37, a.k.COLOR_BACKGROUND), 25 * 10);

    // The note rises by 4 before it is stored: 432 gives 436 on the first tick and 512 on the
    // 20th. The 21st would be 516 and goes back to 432.
    EXPECT_EQ(notes.front(), 436);
    EXPECT_EQ(notes[19], 512);
    EXPECT_EQ(notes[20], 432);
    // The first 119 ticks each start a note. The last one starts none and only writes the 0 that
    // ends the sound.
    EXPECT_EQ(fm.noteOns(a.k.VOICE_SHIP), 119);
    // The mask keeps bits 2 to 4, which must hold 4 whatever the other bits of the key write are.
    EXPECT_EQ(fm.keyWrites(a.k.VOICE_SHIP).front() & 0x1C, 4 << 2);
    EXPECT_EQ(fm.keyWrites(a.k.VOICE_SHIP).back(), 0);
}

// A shot fired up column x from below the ship's rows, flown until it ends;
// the points it scored. A shot that scores ends on that step, undrawn.
std::int32_t shootUp(Arena& a, int x) {
    const std::int32_t before = a.s.score;
    a.s.shotActive = -1;
    a.s.shotX = std::int16_t(x);
    a.s.shotY = 36;  // reads rows 33 and 35, then 30 and 32
    for (int step = 0; step < 4 && a.s.shotActive; ++step) {
        const std::int32_t score = a.s.score;
        moveShot(a.g);
        if (a.s.score != score) {
            EXPECT_FALSE(a.s.shotActive) << "column " << x << ": the shot flies on past what it hit";
            EXPECT_EQ(a.count(0, 0, 319, 199, a.k.COLOR_SHOT), 0) << "column " << x << ": the shot is drawn on";
        }
    }
    EXPECT_FALSE(a.s.shotActive);
    return a.s.score - before;
}

// A ship still flying when a wave ended left its image at x 200. Whatever
// shipX holds now, a shot into the image erases it there and scores once;
// its points are shown where it stood when nothing else uses shipX, and a
// ship in flight or points on show are left as they are.
TEST(ShipHit, AShipImageLeftByAWaveChangeGoesWhereItIsAndScoresOnce) {
    enum class Other { none, shipXMovedOn, shipFlying, pointsShown };
    for (Other other : {Other::none, Other::shipXMovedOn, Other::shipFlying, Other::pointsShown}) {
        SCOPED_TRACE(int(other));
        Arena a;
        // Only the pixels are put on the screen. shipActive stays 0, so the hit has to be found
        // from the image and not from the state.
        putBlock(a.g.machine, 200, 28, a.g.sprites.shipImage, 0);
        const int imagePixels = a.count(200, 28, 216, 35, a.k.COLOR_SHIP);
        // Without this, a blank image would let the later checks for no ship colour pass for
        // nothing.
        ASSERT_GT(imagePixels, 0);
        a.s.shipX = 200;  // the wave set-up dropped the ship without erasing it
        a.s.shotsFired = 9;
        // From here the image's column can't be taken from shipX, which points 100 pixels to its
        // left.
        if (other != Other::none) a.s.shipX = 100;
        if (other == Other::shipFlying) {
            a.s.shipActive = -1;
            a.s.shipsLaunched = 1;
            a.s.shipStepX = 1;
            a.s.shipMoveTimer = 2;
            a.s.shipNote = 469;
            // A second image on the same rows, so erasing must pick the one that was hit.
            putBlock(a.g.machine, 100, 28, a.g.sprites.shipImage, 0);
        }
        if (other == Other::pointsShown) {
            a.s.shipExploding = -1;
            a.s.shipExplosionTimer = 60;
            a.s.shipNote = 460;
            // drawText places its text 32 columns to the right of the x it is given, so 100 - 32
            // shows at column 100.
            drawText(a.g, 100 - 32, 28, "150");
        }
        // Created after the set-up, so that only what the shot causes is recorded.
        test::FmRecorder fm(a.t->machine);

        const std::int32_t points = shootUp(a, 207);
        EXPECT_TRUE(points == 50 || points == 100 || points == 150) << points;
        EXPECT_EQ(a.s.shipPoints, points);
        // The range is wider than the image on both sides but stops short of the ship or points at
        // column 100.
        EXPECT_EQ(a.count(190, 28, 230, 35, a.k.COLOR_SHIP), 0) << "the whole image is erased where it is";
        EXPECT_EQ(a.s.shotsFired, 0);
        switch (other) {
        case Other::none:
        // Nothing is using shipX in these two cases, so it is moved to the image and the points
        // display starts there with its full 120 ticks.
        case Other::shipXMovedOn:
            EXPECT_EQ(a.s.shipX, 200);
            EXPECT_TRUE(a.s.shipExploding);
            EXPECT_EQ(a.s.shipExplosionTimer, 120);
            EXPECT_TRUE(test::textShows(a.g, 200, 28, std::to_string(points)));
            break;
        // The score is added but not shown: a display would need shipX and the timer, and would
        // cut the flight short.
        case Other::shipFlying:
            EXPECT_TRUE(a.s.shipActive);
            EXPECT_FALSE(a.s.shipExploding);
            EXPECT_EQ(a.s.shipX, 100);
            EXPECT_EQ(a.s.shipMoveTimer, 2);
            EXPECT_EQ(a.s.shipNote, 469);
            EXPECT_TRUE(test::blockShows(a.g, 100, 28, a.g.sprites.shipImage, 0)) << "the flying ship is untouched";
            break;
        // The display keeps its own text, place and remaining time, although shipPoints now holds
        // the new score.
        case Other::pointsShown:
            EXPECT_EQ(a.s.shipX, 100);
            EXPECT_EQ(a.s.shipExplosionTimer, 60);
            EXPECT_EQ(a.s.shipNote, 460);
            EXPECT_TRUE(test::textShows(a.g, 100, 28, "150")) << "the points on show stay";
            break;
        }
        EXPECT_TRUE(fm.keyWrites(a.k.VOICE_SHIP).empty());

        // Nothing is left of it to score again.
        for (int x : {200, 204, 207, 211, 215}) EXPECT_EQ(shootUp(a, x), 0) << "column " << x;
    }
}

// With an old image elsewhere on the row, a shot into the flying ship
// destroys the flying ship, and the old image stays until it is shot.
TEST(ShipHit, AShotIntoTheFlyingShipLeavesAnOldImageElsewhereStanding) {
    Arena a;
    putBlock(a.g.machine, 200, 28, a.g.sprites.shipImage, 0);
    // Kept for comparison, to show that the first shot takes no pixel from the old image.
    const int imagePixels = a.count(200, 28, 216, 35, a.k.COLOR_SHIP);
    a.s.shipActive = -1;
    a.s.shipX = 100;
    a.s.shipsLaunched = 1;
    putBlock(a.g.machine, 100, 28, a.g.sprites.shipImage, 0);
    const std::int32_t points = shootUp(a, 107);
    EXPECT_GT(points, 0);
    EXPECT_FALSE(a.s.shipActive);
    EXPECT_TRUE(a.s.shipExploding);
    // shipX stays at the flying ship's own column, where its points are then shown.
    EXPECT_EQ(a.s.shipX, 100);
    EXPECT_EQ(a.count(100, 28, 115, 34, a.k.COLOR_SHIP), 0);
    EXPECT_EQ(a.count(200, 28, 216, 35, a.k.COLOR_SHIP), imagePixels);
    // The first hit's points are still on show here, so this also covers a second hit during the
    // display.
    EXPECT_GT(shootUp(a, 210), 0) << "the old image scores once, while the points are shown";
    EXPECT_EQ(a.count(200, 28, 216, 35, a.k.COLOR_SHIP), 0);
    EXPECT_EQ(shootUp(a, 210), 0);
}

// An image left by a wave change right beside the flying ship, on either
// side: the flying ship is its 16 columns from shipX, and a shot hits the
// one whose pixels it meets, ends there, and leaves the other whole.
TEST(ShipHit, BesideTheFlyingShipAShotHitsTheImageWhosePixelsItMet) {
    struct Case {
        const char* name;
        int imageX, column;
        bool flyingShip;  // the shot meets the flying ship's pixels
    };
    const int shipX = 150;
    const Case cases[] = {
        {"right: the ship's last column", shipX + 16, shipX + 15, true},
        {"right: the image's first column", shipX + 16, shipX + 16, false},
        {"right: the image's middle", shipX + 16, shipX + 23, false},
        {"left: the ship's first column", shipX - 16, shipX, true},
        {"left: the image's last column", shipX - 16, shipX - 1, false},
        {"left: the image's middle", shipX - 16, shipX - 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The points of the flying ship are then 50: two text cells, clear of an image on its right.
        Arena a(test::seedWhere(1, [](const std::vector<float>& r) { return r[0] < 0.3f; }));
        // Each block's background column on its right is put first, under the other's pixels.
        if (c.imageX < shipX) putBlock(a.g.machine, std::int16_t(c.imageX), 28, a.g.sprites.shipImage, 0);
        putBlock(a.g.machine, shipX, 28, a.g.sprites.shipImage, 0);
        if (c.imageX > shipX) putBlock(a.g.machine, std::int16_t(c.imageX), 28, a.g.sprites.shipImage, 0);
        const int imagePixels = a.count(c.imageX, 28, c.imageX + 15, 34, a.k.COLOR_SHIP);
        a.s.shipActive = -1;
        a.s.shipX = shipX;
        a.s.shipStepX = 1;
        a.s.shipMoveTimer = 2;
        a.s.shipsLaunched = 1;
        // The shot's next step puts its tip on the column's first ship pixel.
        int row = 28;
        while (row <= 34 && readPixel(a.g.machine, std::int16_t(c.column), std::int16_t(row)) != a.k.COLOR_SHIP) ++row;
        ASSERT_LE(row, 34);
        a.s.shotActive = -1;
        a.s.shotX = std::int16_t(c.column);
        a.s.shotY = std::int16_t(row + 3);
        moveShot(a.g);

        EXPECT_FALSE(a.s.shotActive) << "the shot ends where it hits";
        EXPECT_EQ(a.count(0, 0, 319, 199, a.k.COLOR_SHOT), 0);
        EXPECT_GT(a.s.score, 0);
        if (c.flyingShip) {
            EXPECT_FALSE(a.s.shipActive);
            EXPECT_TRUE(a.s.shipExploding);
            EXPECT_EQ(a.count(shipX, 28, shipX + 15, 34, a.k.COLOR_SHIP), 0);
            EXPECT_EQ(a.count(c.imageX, 28, c.imageX + 15, 34, a.k.COLOR_SHIP), imagePixels) << "the image stays";
        } else {
            EXPECT_TRUE(a.s.shipActive);
            EXPECT_FALSE(a.s.shipExploding);
            EXPECT_TRUE(test::blockShows(a.g, shipX, 28, a.g.sprites.shipImage, 0)) << "the flying ship stays";
            EXPECT_EQ(a.count(c.imageX, 28, c.imageX + 15, 34, a.k.COLOR_SHIP), 0) << "the whole image goes";
        }
    }
}

// ---- in the frame loop ----

TEST(ShipInPlay, AWavesFirstShipComesOnIts1751stTickAndMovesOnIt) {
    auto t = test::startedGame();
    Game& g = t->game;
    g.s.lives = 3;
    g.s.wave = 1;
    g.s.bombLimit = 12;
    g.s.bombThreshold = 95;
    setUpWave(g);
    int tick = 0;
    // The other two conditions end the loop if no ship comes or the game is lost first; the count
    // below then fails.
    while (!g.s.shipActive && tick < 2000 && !g.s.gameOver) {
        runTick(g);
        ++tick;
    }
    // The launch looks at the clock before the tick counts it, so tick 1 sees 0 and tick 1751 sees
    // 1750.
    EXPECT_EQ(tick, 1751);
    EXPECT_EQ(g.s.shipsLaunched, 1);
    // The launch tick's flight step has already moved it one pixel in.
    EXPECT_EQ(g.s.shipX, g.s.shipStepX > 0 ? 33 : 271);
    EXPECT_TRUE(test::blockShows(g, g.s.shipX, 28, g.sprites.shipImage, 0));
}

// The cannon being lost stops neither the launch, nor the flight, nor the
// points display.
TEST(ShipInPlay, TheShipStepsRunWhileTheCannonIsLost) {
    auto t = test::startedPlay();
    Game& g = t->game;
    GameState& s = g.s;
    setUpWave(g);
    s.cannonHit = -1;
    s.cannonHitTicks = 0;
    // Puts the launch on the very next tick, while the cannon is already marked as lost.
    s.shipClock = 1750;
    runTick(g);
    ASSERT_TRUE(s.shipActive);
    EXPECT_EQ(s.shipX, s.shipStepX > 0 ? 33 : 271);
    // Four ticks hold two moves, so a ship from the left goes from 33 to 35 and one from the right
    // from 271 to 269.
    for (int n = 0; n < 4; ++n) runTick(g);
    EXPECT_EQ(s.shipX, s.shipStepX > 0 ? 35 : 269);
    // Changes by hand from flight to points display, so one tick can show that the timer still
    // counts down.
    s.shipActive = 0;
    s.shipExploding = -1;
    s.shipExplosionTimer = 10;
    runTick(g);
    EXPECT_EQ(s.shipExplosionTimer, 9);
    // The cannon is still lost at the end, so the steps above did run in that state.
    EXPECT_TRUE(s.cannonHit);
}

TEST(ShipInPlay, ThePassedClockLaunchesNothingUntilItComesRound) {
    Arena a;
    // Nine aliens are one too few, so the launch is refused at the one clock value that allows it.
    a.s.aliensLeft = 9;
    a.s.shipClock = 1750;
    launchShip(a.g);
    a.s.aliensLeft = 20;  // more aliens cannot come back, but the rule only looks at the clock
    // The 16-bit clock has 65536 values. These 65535 steps visit the others once each, going from
    // 32767 to -32768 on the way, and none may launch a ship.
    for (int tick = 0; tick < 65535; ++tick) {
        a.s.shipClock = std::int16_t(a.s.shipClock + 1);
        launchShip(a.g);
        ASSERT_FALSE(a.s.shipActive) << tick;
    }
    // The 65536th step brings the clock back to 1750, and with 20 aliens the launch now goes
    // ahead.
    a.s.shipClock = std::int16_t(a.s.shipClock + 1);
    EXPECT_EQ(a.s.shipClock, 1750);
    launchShip(a.g);
    EXPECT_TRUE(a.s.shipActive);
}

}  // namespace
}  // namespace retrace
