// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "game/attract.hpp"
#include "graphics/raster.hpp"
#include "graphics/text.hpp"
#include "support/game_fixture.hpp"

namespace retrace {
namespace {

// Does the text cell at screen column x, row y show the glyph of character c?
bool cellShows(const Game& g, int x, int y, char c) {
    // Glyph slots are counted from '0' (48), so 'A' (65) is slot 17, which starts 17 * slotWords
    // words into the store. The pixels follow four leading bytes, row by row with five to a row:
    // column 2 of row 3 is byte 4 + 15 + 2 = 21.
    const BlockStore& glyphs = g.sprites.fontGlyphs;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(glyphs.storeWords.data() + (c - 48) * glyphs.slotWords);
    for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 5; ++col)
            if (readPixel(g.machine, std::int16_t(x + col), std::int16_t(y + row)) != bytes[4 + row * 5 + col])
                return false;
    return true;
}

// Cells are 8 pixels apart, but a glyph has only 5 columns, so stray pixels in the 3 columns after
// it go unnoticed. Spaces must be skipped: ' ' is 32, which would give slot -16, in front of the
// glyph store. For the same reason this does not prove that the gap between two words is empty;
// cellsBlank is there for that.
bool textShows(const Game& g, int x, int y, const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] != ' ' && !cellShows(g, x + 8 * int(i), y, text[i])) return false;
    return true;
}

// Only the first six columns of each 8-pixel cell count; columns 6 and 7 may hold anything. With x
// = 120 and 8 cells, the columns looked at are 120..125, 128..133 and so on up to 181.
bool cellsBlank(const Game& g, int x, int y, int cells) {
    for (int yy = y; yy < y + 8; ++yy)
        for (int xx = x; xx < x + 8 * cells; ++xx)
            if (readPixel(g.machine, std::int16_t(xx), std::int16_t(yy)) != g.k.COLOR_BACKGROUND && (xx - x) % 8 < 6)
                return false;
    return true;
}

TEST(Attract, FirstScreenShowsZeroScoresAndFlickersGameOver) {
    auto t = test::startedGame();
    Game& g = t->game;
    // Watch the screen as each refresh begins: "GAME OVER" is shown on two refreshes out of three.
    std::string seen;
    // The observer must be in place before runMainLoop, which returns only once the Escape typed
    // below has ended it.
    t->machine.addRefreshObserver([&](std::int64_t) { seen += textShows(g, 120, 99, "GAME OVER") ? 'X' : '.'; });
    t->typeAt(t->machine.refresh() + 30, KEYCODE_ESCAPE);
    runMainLoop(g);
    EXPECT_EQ(g.s.quitRequested, -1);
    EXPECT_EQ(g.s.wave, 0) << "Escape on the attract screen starts no game";
    EXPECT_TRUE(textShows(g, 32, 0, "SCORE"));
    EXPECT_TRUE(textShows(g, 32, 9, "0000"));
    EXPECT_TRUE(textShows(g, 96, 0, "HIGH"));
    EXPECT_TRUE(textShows(g, 96, 9, "0000"));
    EXPECT_TRUE(cellsBlank(g, 120, 81, 8)) << "no NEW HIGH on the first screen";
    // Without enough samples the loop below could pass without checking a single window.
    ASSERT_GE(seen.size(), 30u);
    // The first sample is left out. Two X in every run of three neighbours forces a strict cycle
    // such as "XX.XX.", which a mere two-thirds average would not.
    for (std::size_t i = 1; i + 3 <= seen.size(); ++i) {
        const std::string window = seen.substr(i, 3);
        EXPECT_EQ(std::count(window.begin(), window.end(), 'X'), 2) << seen;
    }
}

TEST(Attract, OnlyAStrictlyHigherScoreIsANewHighScore) {
    struct Case {
        std::int32_t score, highScore, expectedHigh;
        bool newHigh;
    };
    // The cases are equal, higher, lower, and a score past 32767, which a signed 16-bit comparison
    // would take for a negative number.
    for (const Case& c :
         {Case{50, 50, 50, false}, Case{60, 50, 60, true}, Case{40, 50, 50, false}, Case{40000, 32767, 40000, true}}) {
        auto t = test::startedGame();
        Game& g = t->game;
        // A blank screen to begin with means that whatever is found in the NEW HIGH cells was
        // drawn by runAttractScreen.
        clearScreen(g);
        g.s.score = c.score;
        g.s.highScore = c.highScore;
        t->typeAt(t->machine.refresh() + 5, KEYCODE_ESCAPE);
        runAttractScreen(g);
        EXPECT_EQ(g.s.highScore, c.expectedHigh) << c.score;
        EXPECT_EQ(textShows(g, 120, 81, "NEW HIGH"), c.newHigh) << c.score;
        // A failed text match alone would also accept a half-drawn message; this demands that
        // nothing at all stands in the eight cells unless the high score is new.
        EXPECT_EQ(!cellsBlank(g, 120, 81, 8), c.newHigh) << c.score;
        EXPECT_TRUE(textShows(g, 96, 9, fourDigits(c.expectedHigh))) << c.score;
    }
}

// Every key still waiting is discarded, however many (typed during the
// game over, say), so none of them starts the next game.
TEST(Attract, KeysTypedBeforeTheScreenAreDiscardedAndShiftKeysDoNotEndIt) {
    auto t = test::startedGame();
    Game& g = t->game;
    // These three are in the queue before the screen begins, so one left undiscarded would end it
    // at once.
    for (std::uint8_t c : {'a', 'b', 'c'}) t->machine.keyboard().type({c, 0});
    t->holdAt(t->machine.refresh() + 3, SHIFT_BIT_RIGHT | SHIFT_BIT_CTRL);
    t->typeAt(t->machine.refresh() + 20, {'x', 0});
    const auto start = t->machine.refresh();
    runAttractScreen(g);
    EXPECT_EQ(g.s.quitRequested, 0);
    // Only the 'x' comes 20 refreshes in. A shorter stay would mean that a waiting key or the
    // shift keys held from refresh 3 had ended the screen.
    EXPECT_GE(t->machine.refresh() - start, 20);
}

TEST(Attract, StartGameResetsTheCountersAndDrawsTheHeadUpDisplay) {
    auto t = test::startedGame();
    Game& g = t->game;
    g.s.score = 120;
    g.s.highScore = 340;
    startGame(g);
    EXPECT_EQ(g.s.score, 0);
    EXPECT_EQ(g.s.lives, 3);
    EXPECT_EQ(g.s.wave, 1);
    EXPECT_EQ(g.s.bombLimit, 12);
    EXPECT_EQ(g.s.bombThreshold, 95);
    EXPECT_EQ(g.s.gameOver, 0);
    // The cursor has no fixed starting value here, so only its range, both ends included, is
    // checked.
    EXPECT_GE(g.s.splashCursor, 0);
    EXPECT_LE(g.s.splashCursor, 200);
    EXPECT_TRUE(textShows(g, 32, 9, "0000"));
    EXPECT_TRUE(textShows(g, 96, 9, "0340"));
    EXPECT_TRUE(textShows(g, 160, 0, "LIVES"));
    // Each of the three lives has an icon at its own x. Cannon colour at either of two probe
    // points, near the middle or low on the left, is enough.
    for (int x : {160, 182, 205})
        EXPECT_EQ(readPixel(g.machine, std::int16_t(x + 7), 15) == g.k.COLOR_CANNON ||
                      readPixel(g.machine, std::int16_t(x + 1), 19) == g.k.COLOR_CANNON,
                  true)
            << x;
    // The play area's left edge lies between these two columns: 31 is still colour 0, 32 already
    // background.
    EXPECT_EQ(readPixel(g.machine, 31, 100), 0);
    EXPECT_EQ(readPixel(g.machine, 32, 100), g.k.COLOR_BACKGROUND);
}

TEST(GameOver, SpellsOutTheLettersAndEscapeSkipsTheRemainingPauses) {
    for (bool escape : {false, true}) {
        auto t = test::startedGame();
        Game& g = t->game;
        startGame(g);
        const Dots start = t->machine.now();
        if (escape) t->typeAt(t->machine.refresh() + 25, KEYCODE_ESCAPE);
        showGameOver(g);
        // Time is taken from the machine's own dot clock, so the bounds do not depend on how fast
        // the host runs.
        const double seconds = double(t->machine.now() - start) / DOTS_PER_SECOND;
        EXPECT_TRUE(textShows(g, 120, 36, "GAME OVER")) << escape;
        if (escape) {
            EXPECT_EQ(g.s.quitRequested, -1);
            EXPECT_LT(seconds, 0.5);
        } else {
            // Nine characters, the space included, at 0.14 to 0.17 s each, then about 3 s: between
            // 4.26 and 4.55 s in all.
            EXPECT_GT(seconds, 9 * 0.14 + 3.0);
            EXPECT_LT(seconds, 9 * 0.17 + 3.02);
        }
    }
}

}  // namespace
}  // namespace retrace
