// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "graphics/raster.hpp"
#include "graphics/text.hpp"
#include "support/game_fixture.hpp"
#include "support/sprite_patterns.hpp"

namespace retrace {
namespace {

// A colour that no text uses, to see which pixels the text touched.
constexpr std::int16_t MARK = 200;

class Text : public ::testing::Test {
protected:
    Text() { fillBox(g.machine, 0, 0, 319, 199, MARK); }

    // Lists every pixel of the cells of `text` at (x, y) that is not as
    // written: the glyph's pattern on the background in the first six
    // columns and eight rows of each cell (a space all background), and the
    // two rightmost columns untouched. Returns "" when all agree.
    std::string cellsShow(int x, int y, const std::string& text) {
        std::ostringstream out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            int cx = k.PLAYFIELD_LEFT + x + 8 * int(i);
            for (int row = 0; row < 8; ++row)
                for (int col = 0; col < 8; ++col) {
                    int want = MARK;
                    if (col < 6) {
                        bool set = text[i] != ' ' && col < 5 && row < 7 && table.glyph(text[i]).set(col, row);
                        want = set ? k.COLOR_TEXT : k.COLOR_BACKGROUND;
                    }
                    int got = readPixel(g.machine, std::int16_t(cx + col), std::int16_t(y + row));
                    if (got != want)
                        out << " '" << text[i] << "' (" << col << "," << row << ")=" << got << " not " << want;
                }
        }
        return out.str();
    }
    int countOf(int colour) const {
        const std::uint8_t* screen = t->machine.screen();
        return int(std::count(screen, screen + SCREEN_BYTES, std::uint8_t(colour)));
    }

    std::unique_ptr<test::TestGame> t = test::startedGame();
    Game& g = t->game;
    const GameConstants& k = g.k;
    test::PatternTable table = test::readPatternTable();
};

TEST_F(Text, EachCharacterFillsTheLeftSixColumnsOfItsEightPixelCell) {
    drawText(g, 0, 0, "SCORE");
    EXPECT_EQ(cellsShow(0, 0, "SCORE"), "");
    // Boxes at columns 32-37, 40-45, ..., 64-69: nothing beyond them changed.
    EXPECT_EQ(countOf(k.COLOR_TEXT) + countOf(k.COLOR_BACKGROUND), 5 * 6 * 8);
    for (int x = 32; x <= 69; x += 8) EXPECT_NE(readPixel(g.machine, std::int16_t(x), 0), MARK) << x;
    EXPECT_EQ(readPixel(g.machine, 31, 0), MARK);
    EXPECT_EQ(readPixel(g.machine, 32, 8), MARK);
}

TEST_F(Text, ASpaceErasesItsBoxAndNineSpacesEraseGameOver) {
    drawText(g, 88, 99, "GAME OVER");
    EXPECT_EQ(cellsShow(88, 99, "GAME OVER"), "");
    drawText(g, 88, 99, "         ");
    EXPECT_EQ(cellsShow(88, 99, "         "), "");
    EXPECT_EQ(countOf(k.COLOR_TEXT), 0);
    EXPECT_EQ(countOf(k.COLOR_BACKGROUND), 9 * 6 * 8);
}

TEST_F(Text, AShorterTextLeavesTheRestOfALongerOne) {
    drawText(g, 88, 81, "NEW HIGH");
    drawText(g, 88, 81, "GAME");
    EXPECT_EQ(cellsShow(88, 81, "GAMEHIGH"), "");
}

TEST_F(Text, EveryCharacterOfTheSetDrawsItsGlyph) {
    const std::string all = "ACEGHILMNORSVW 0123456789";
    drawText(g, 0, 50, all);
    EXPECT_EQ(cellsShow(0, 50, all), "");
}

TEST_F(Text, ScoreReadoutsShowFourDigitsAtTheirPlaces) {
    g.s.score = 150;
    g.s.highScore = 9990;
    drawScore(g);
    drawHighScore(g);
    EXPECT_EQ(cellsShow(0, 9, "0150"), "");
    EXPECT_EQ(cellsShow(64, 9, "9990"), "");
}

TEST(FourDigits, KeepsTheLastFourDigitsWithLeadingZeros) {
    struct Case {
        std::int32_t value;
        const char* text;
    } cases[] = {{0, "0000"},     {5, "0005"},     {150, "0150"},  {9999, "9999"},
                 {10000, "0000"}, {10050, "0050"}, {32767, "2767"}};
    for (const Case& c : cases) EXPECT_EQ(fourDigits(c.value), c.text) << c.value;
}

}  // namespace
}  // namespace retrace
