// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include "game/score.hpp"
#include "game/waves.hpp"
#include "graphics/raster.hpp"
#include "graphics/text.hpp"
#include "input/input.hpp"
#include "support/waves_support.hpp"

namespace retrace {
namespace {

using test::countColour;

// Plays out awards, life icons and the loss of a cannon on a started game, then compares the game
// state with what the screen and the sound chip received. Score tests call addPoints and read the
// score, the lives, the readout and the fourth icon together. Loss tests begin from a staged hit
// and call runCannonLoss once per tick, since its tick count and the falling bombs decide when the
// wreck gives way to a respawn or the end of the game.
bool iconShown(const Game& g, int x) { return test::blockShows(g, x, 12, g.sprites.cannonImage, 0); }

TEST(Score, TheExtraLifeComesWithTheAwardThatReaches1000) {
    struct Case {
        std::int32_t before;
        std::int16_t points;
        std::int32_t after;
        bool extraLife;
        // The readout holds the last four digits with leading zeros, so 10050 shows as 0050.
        const char* readout;
    };
    // The last cases lie past 32 767: a 16-bit score would read 66 530 as
    // 994 and grant the life again on the way to 1004.
    for (const Case& c :
         {Case{990, 20, 1010, true, "1010"}, Case{970, 30, 1000, true, "1000"}, Case{999, 300, 1299, true, "1299"},
          Case{980, 10, 990, false, "0990"}, Case{1000, 10, 1010, false, "1010"}, Case{10040, 10, 10050, false, "0050"},
          Case{32760, 10, 32770, false, "2770"}, Case{66530, 10, 66540, false, "6540"}}) {
        // A new game for each case, so that lives start at 3 and the fourth icon is absent.
        auto t = test::startedPlay();
        Game& g = t->game;
        g.s.score = c.before;
        addPoints(g, c.points);
        EXPECT_EQ(g.s.score, c.after) << c.before;
        EXPECT_EQ(g.s.lives, c.extraLife ? 4 : 3) << c.before;
        EXPECT_EQ(iconShown(g, 228), c.extraLife) << "the fourth icon stands at x 228; " << c.before;
        EXPECT_TRUE(test::textShows(g, 32, 9, c.readout)) << "every award redraws the readout; " << c.before;
    }
}

TEST(Score, TheExtraLifeComesOnceAndTheScoreCountsOnPast32767) {
    auto t = test::startedPlay();
    Game& g = t->game;
    std::int32_t expected = 0;
    // 467 awards end at 140100, past 65536 and 131072, where a 16-bit score would wrap and cross
    // 1000 again.
    while (expected < 140000) {
        addPoints(g, 300);
        expected += 300;
        ASSERT_EQ(g.s.score, expected);
        ASSERT_EQ(g.s.lives, expected >= 1000 ? 4 : 3) << expected;
    }
    EXPECT_TRUE(test::textShows(g, 32, 9, fourDigits(expected)));
}

TEST(LifeIcons, StandAt160182205And228AndEraseOnePixelWiderAndTaller) {
    auto t = test::startedPlay();
    Game& g = t->game;
    // The gaps are 22, 23 and 23 pixels, so the positions are not multiples of one step.
    const int xs[] = {160, 182, 205, 228};
    for (int n = 1; n <= 4; ++n) {
        EXPECT_EQ(lifeIconX(g, std::int16_t(n)), xs[n - 1]);
        drawLifeIcon(g, std::int16_t(n), -1);
        EXPECT_TRUE(iconShown(g, xs[n - 1])) << n;
    }
    // A solid ground of 111 × 10 pixels makes the erased rectangle countable: 16 × 9 must turn to
    // background, and the rest must stay.
    fillBox(g.machine, 150, 12, 260, 21, g.k.COLOR_SHOT);
    drawLifeIcon(g, 3, 0);
    EXPECT_EQ(countColour(g, 205, 12, 220, 20, g.k.COLOR_BACKGROUND), 16 * 9);
    EXPECT_EQ(countColour(g, 150, 12, 260, 21, g.k.COLOR_SHOT), 111 * 10 - 16 * 9);
}

// A first wave whose cannon, at (100, 183), has just been lost with `lives` left.
struct Loss {
    explicit Loss(std::int16_t lives) : t(test::startedPlay()), g(t->game), s(t->game.s), k(t->game.k) {
        setUpWave(g);
        // Set after setUpWave, so that the staged loss stands whatever the wave setup writes.
        s.lives = lives;
        s.cannonX = 100;
        s.cannonY = 183;
        s.cannonHit = -1;
        s.cannonHitTicks = 0;
        s.bombsActive = 0;
    }
    // Declared first because the three references below point into the game it owns.
    std::unique_ptr<test::TestGame> t;
    Game& g;
    GameState& s;
    const GameConstants& k;
};

TEST(CannonLoss, TheWreckFlickersFor129TicksThenTheCannonComesBackAfterASecond) {
    Loss l(3);
    test::FmRecorder fm(l.t->machine);
    for (int n = 1; n <= 129; ++n) {
        runCannonLoss(l.g);
        ASSERT_EQ(l.s.cannonHit, -1) << n;
        // Bit 2 of the tick swaps the image every four ticks: 1 to 3 show image 0, 4 to 7 image 1,
        // 8 to 11 image 0 again.
        EXPECT_TRUE(test::blockShows(l.g, 100, 183, l.g.sprites.cannonWreckImages, (n & 4) ? 1 : 0)) << "tick " << n;
    }
    const auto rumble = test::keyEvents(fm, l.k.VOICE_CANNON_HIT);
    ASSERT_EQ(rumble.size(), 129u);
    for (const test::KeyEvent& e : rumble) {
        EXPECT_TRUE(e.on);
        EXPECT_EQ(e.block, 1);
        EXPECT_GE(e.fnumber, 256);
        EXPECT_LE(e.fnumber, 511);
    }

    // Drops the rumble, so the writes counted below belong to the final call alone.
    fm.clear();
    int cannonPixelsInPause = 0;
    l.t->machine.addRefreshObserver(
        [&](std::int64_t) { cannonPixelsInPause += countColour(l.g, 0, 183, 319, 190, l.k.COLOR_CANNON); });
    const std::int64_t before = l.t->machine.refresh();
    runCannonLoss(l.g);
    // One second of the clock, at 70.086 refreshes per second.
    EXPECT_GE(l.t->machine.refresh() - before, 70);
    EXPECT_LE(l.t->machine.refresh() - before, 73);
    EXPECT_EQ(l.s.cannonHit, 0);
    EXPECT_EQ(l.s.lives, 2);
    EXPECT_EQ(l.s.gameOver, 0);
    EXPECT_EQ(l.s.cannonX, 50);
    EXPECT_EQ(l.s.cannonY, 183);
    EXPECT_EQ(countColour(l.g, 100, 183, 114, 190, l.k.COLOR_CANNON_WRECK), 0);
    EXPECT_EQ(cannonPixelsInPause, 0) << "the cannon is not drawn during the pause";
    ASSERT_EQ(fm.writes.size(), 2u);
    // Voices count from 1 and the chip's key-on registers from B0h, hence the minus 1; a zero
    // written there releases the note.
    EXPECT_EQ(fm.writes[0].reg, 0xB0 + l.k.VOICE_CANNON_HIT - 1);
    EXPECT_EQ(fm.writes[1].reg, 0xB0 + l.k.VOICE_SHIP - 1);
    EXPECT_EQ(fm.writes[0].value | fm.writes[1].value, 0);

    // The respawn has only set the position. This must follow the check of cannonPixelsInPause,
    // whose observer is still attached.
    runTick(l.g);
    EXPECT_TRUE(test::blockShows(l.g, 50, 183, l.g.sprites.cannonImage, 0)) << "the next cannon step draws it";
}

TEST(CannonLoss, TheWreckFlickersOnWhileABombIsFalling) {
    Loss l(2);
    l.s.bombsActive = 1;
    // 300 ticks run far past the 129 of a normal wreck, yet no life goes until the bomb is gone;
    // the very next call then ends the wait.
    for (int n = 1; n <= 300; ++n) runCannonLoss(l.g);
    EXPECT_EQ(l.s.cannonHit, -1);
    EXPECT_EQ(l.s.lives, 2);
    EXPECT_GT(countColour(l.g, 100, 183, 114, 190, l.k.COLOR_CANNON_WRECK), 0);
    l.s.bombsActive = 0;
    runCannonLoss(l.g);
    EXPECT_EQ(l.s.cannonHit, 0);
    EXPECT_EQ(l.s.lives, 1);
}

TEST(CannonLoss, TheLastLifeEndsTheGameWithoutAPauseAndSilencesTheMarch) {
    Loss l(1);
    // Starts at the end of the flicker, so a single call settles the loss.
    l.s.cannonHitTicks = 129;
    test::FmRecorder fm(l.t->machine);
    const std::int64_t before = l.t->machine.refresh();
    runCannonLoss(l.g);
    // No refresh has passed, which shows that the last life skips the pause.
    EXPECT_EQ(l.t->machine.refresh(), before);
    EXPECT_EQ(l.s.lives, 0);
    EXPECT_EQ(l.s.gameOver, -1);
    EXPECT_EQ(l.s.cannonX, 100);
    ASSERT_EQ(fm.writes.size(), 3u);
    EXPECT_EQ(fm.writes[2].reg, 0xB0 + l.k.VOICE_MARCH - 1);
    EXPECT_EQ(fm.writes[2].value, 0);
}

// Escape in the respawn pause ends it at once; the key read at the end of
// the tick leaves the request standing whatever it reads.
TEST(CannonLoss, EscapeInTheRespawnPauseEndsItAtOnceAndStands) {
    Loss l(3);
    l.s.cannonHitTicks = 129;
    l.t->machine.keyboard().type(KEYCODE_ESCAPE);
    // Queued behind Escape, so the pause takes Escape and this key is left for endOfTickKeys,
    // which must not cancel the request.
    l.t->machine.keyboard().type({'a', 0x1E});
    const std::int64_t before = l.t->machine.refresh();
    runCannonLoss(l.g);
    EXPECT_EQ(l.t->machine.refresh(), before);
    EXPECT_EQ(l.s.quitRequested, -1);
    // Cutting the pause short still costs the life and moves the cannon back to its start.
    EXPECT_EQ(l.s.lives, 2);
    EXPECT_EQ(l.s.cannonX, 50);
    endOfTickKeys(l.g);
    EXPECT_EQ(l.s.quitRequested, -1);
}

}  // namespace
}  // namespace retrace
