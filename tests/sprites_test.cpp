// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include "graphics/raster.hpp"
#include "support/game_fixture.hpp"
#include "support/sprite_patterns.hpp"

namespace retrace {
namespace {

// A colour no sprite uses, to see what a put block covers.
constexpr std::int16_t MARK = 200;

// ---------------------------------------------------------------------------
// The pattern table itself.

struct Extent {
    // The key by which the pattern is looked up in the table, so it must match the table's name
    // exactly.
    const char* name;
    // Both ends are inclusive. An extent may be narrower than the pattern: "wreck 0" ends at
    // column 14 although its block is 15 wide.
    int firstColumn, lastColumn;  // counted from 1, as the rows run
};

// The columns each pattern's set cells span; every pattern spans all its rows.
const Extent SPRITE_EXTENTS[] = {
    {"cannon", 1, 15},         {"wreck 0", 1, 14},        {"wreck 1", 2, 15},        {"alien 0 pose 0", 1, 12},
    {"alien 0 pose 1", 1, 12}, {"alien 1 pose 0", 1, 11}, {"alien 1 pose 1", 1, 11}, {"alien 2 pose 0", 3, 10},
    {"alien 2 pose 1", 3, 10}, {"explosion", 1, 12},      {"bomb 0", 1, 3},          {"bomb 1", 1, 3},
    {"ship", 1, 16},           {"shield", 1, 24},
};

// Checks that every row has the pattern's width and holds only "#" and
// spaces, and that the set cells span exactly the given columns and all rows.
void expectShape(const test::Pattern& p, int firstColumn, int lastColumn) {
    SCOPED_TRACE(p.name);
    // The loop below indexes rows up to the height, so a wrong row count has to stop here. The
    // ASSERT leaves only this helper; the calling test goes on to its next pattern.
    ASSERT_EQ(int(p.rows.size()), p.height);
    // The bounds start outside the pattern on the far side, so the first set cell replaces all
    // four. A 5-wide pattern with no set cell would keep left 6 and right 0 and fail the
    // comparisons below.
    int left = p.width + 1, right = 0, top = p.height + 1, bottom = 0;
    for (int y = 0; y < p.height; ++y) {
        EXPECT_EQ(int(p.rows[std::size_t(y)].size()), p.width) << "row " << y + 1;
        EXPECT_EQ(p.rows[std::size_t(y)].find_first_not_of("# "), std::string_view::npos) << "row " << y + 1;
        for (int x = 0; x < p.width; ++x)
            if (p.set(x, y)) {
                // The loop counts from 0 and the extents from 1, hence the added 1.
                left = std::min(left, x + 1), right = std::max(right, x + 1);
                top = std::min(top, y + 1), bottom = std::max(bottom, y + 1);
            }
    }
    EXPECT_EQ(left, firstColumn);
    EXPECT_EQ(right, lastColumn);
    EXPECT_EQ(top, 1);
    EXPECT_EQ(bottom, p.height);
}

// Walks the width and height of a only, so both patterns must have the same size: cells of a
// larger b would go uncompared.
bool sameCells(const test::Pattern& a, const test::Pattern& b) {
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (a.set(x, y) != b.set(x, y)) return false;
    return true;
}

TEST(PatternTable, HoldsTheMarchNotesThenEverySpriteInItsSizeAndExtent) {
    auto table = test::readPatternTable();
    EXPECT_EQ(table.marchNotes, (std::vector<std::int16_t>{686, 647, 611, 577}));
    // The loop below looks up expected names only; without this count an additional sprite in the
    // table would pass unnoticed.
    ASSERT_EQ(table.sprites.size(), std::size(SPRITE_EXTENTS));
    for (const Extent& e : SPRITE_EXTENTS) expectShape(table[e.name], e.firstColumn, e.lastColumn);
    EXPECT_TRUE(table.endedAtEnd);
}

TEST(PatternTable, FontHoldsTwentyFourGlyphsInItsOrderEachSpanningItsCell) {
    auto table = test::readPatternTable();
    // The glyphs' order in the table, which is not alphabetical: H, N and W come after V. Position
    // n here is checked against glyph n.
    const std::string order = "ACEGILMORSVHNW0123456789";
    ASSERT_EQ(table.glyphs.size(), order.size());
    for (std::size_t n = 0; n < order.size(); ++n) {
        const auto& glyph = table.glyphs[n];
        EXPECT_EQ(glyph.name, std::string(1, order[n]));
        // "I" and "1" set only columns 2 to 4 of the five-column cell; the other glyphs reach both
        // edges.
        bool narrow = order[n] == 'I' || order[n] == '1';
        expectShape(glyph, narrow ? 2 : 1, narrow ? 4 : 5);
    }
}

TEST(PatternTable, PosesAnimateAndEveryKindHasItsOwnShape) {
    auto table = test::readPatternTable();
    for (int kind = 0; kind < 3; ++kind) {
        std::string base = "alien " + std::to_string(kind);
        EXPECT_FALSE(sameCells(table[base + " pose 0"], table[base + " pose 1"])) << base;
        // Starting after kind visits each pair once: 0-1, 0-2 and 1-2. With two poses on either
        // side that makes 12 comparisons.
        for (int other = kind + 1; other < 3; ++other)
            for (int p = 0; p < 2; ++p)
                for (int q = 0; q < 2; ++q)
                    EXPECT_FALSE(sameCells(table[base + " pose " + std::to_string(p)],
                                           table["alien " + std::to_string(other) + " pose " + std::to_string(q)]))
                        << kind << "/" << p << " against " << other << "/" << q;
    }
    EXPECT_FALSE(sameCells(table["wreck 0"], table["wreck 1"]));
    EXPECT_FALSE(sameCells(table["bomb 0"], table["bomb 1"]));
    // Each of the 24 glyphs is compared with those after it, 276 pairs in all, so no two
    // characters can look the same.
    for (std::size_t a = 0; a < table.glyphs.size(); ++a)
        for (std::size_t b = a + 1; b < table.glyphs.size(); ++b)
            EXPECT_FALSE(sameCells(table.glyphs[a], table.glyphs[b])) << table.glyphs[a].name << table.glyphs[b].name;
}

// ---------------------------------------------------------------------------
// The sprites built at start-up.

class Sprites : public ::testing::Test {
protected:
    // Has to stay the first member: the references below are bound in order of declaration and
    // reach into the game it owns.
    std::unique_ptr<test::TestGame> t = test::startedGame();
    Game& g = t->game;
    const GameConstants& k = g.k;
    SpriteBank& b = g.sprites;
    test::PatternTable table = test::readPatternTable();

    // Puts the frame at (x, y) on a screen filled with MARK and lists every
    // pixel of its w × h rectangle that differs from the pattern drawn in
    // colourOfRow(row) on the background colour. Returns "" when all agree.
    std::string mismatches(const BlockStore& store, int frame, int x, int y, const test::Pattern& p, int w, int h,
                           const std::function<int(int)>& colourOfRow) {
        // Filling first makes a pixel the block fails to write read back as MARK, which differs
        // from both the pattern's colour and the background. The fill also wipes what an earlier
        // call drew.
        fillBox(g.machine, 0, 0, 319, 199, MARK);
        putBlock(g.machine, std::int16_t(x), std::int16_t(y), store, std::int16_t(frame));
        std::ostringstream out;
        for (int row = 0; row < h; ++row)
            for (int col = 0; col < w; ++col) {
                // The block may be larger than its pattern, so the bounds are tested before the
                // cell is asked for. Cells beyond the pattern count as unset and must show the
                // background, as in column 16 and row 7 of the ship.
                bool set = col < p.width && row < p.height && p.set(col, row);
                int want = set ? colourOfRow(row) : k.COLOR_BACKGROUND;
                int got = readPixel(g.machine, std::int16_t(x + col), std::int16_t(y + row));
                if (got != want) out << " (" << col << "," << row << ")=" << got << " not " << want;
            }
        return out.str();
    }
    // Ignores the row, for images drawn in a single colour.
    std::function<int(int)> allIn(int colour) {
        return [colour](int) { return colour; };
    }
    std::function<int(int)> split(int upper, int lower) {
        // The colour changes at half the height of an 8-row image: rows 0-3 take upper, rows 4-7
        // lower.
        return [upper, lower](int row) { return row < 4 ? upper : lower; };
    }
    bool slotEmpty(const BlockStore& store, int frame) {
        // Slots lie one after another at a fixed stride, so frame n begins at word n * slotWords.
        // The whole slot must be zero, not only the part that holds pixels.
        auto first = store.storeWords.begin() + std::ptrdiff_t(frame) * store.slotWords;
        return std::all_of(first, first + store.slotWords, [](std::uint16_t w) { return w == 0; });
    }
};

TEST_F(Sprites, EveryBlockHasTheSizeOfItsStore) {
    struct Case {
        const char* name;
        const BlockStore& store;
        std::vector<int> frames;
        int w, h;
    } cases[] = {
        {"cannonImage", b.cannonImage, {0}, 15, 8},
        {"cannonWreckImages", b.cannonWreckImages, {0, 1}, 15, 8},
        {"alienImages", b.alienImages, {0, 1, 2, 3, 216, 217, 218, 219}, 12, 8},
        {"alienLowImages", b.alienLowImages, {0, 2, 216, 218}, 12, 8},
        {"bombImages", b.bombImages, {0, 1}, 3, 5},
        {"alienBlastImages", b.alienBlastImages, {0, 1, 2}, 12, 8},
        {"shipImage", b.shipImage, {0}, 17, 8},
        {"shieldImage", b.shieldImage, {0}, 24, 16},
        {"fontGlyphs", b.fontGlyphs, {0, 9, 17, 39}, 5, 8},
    };
    // The frames listed include both ends of each store. In the alien stores 216 is 4 * 54, the
    // first frame of alien 55, and only even frames are listed for alienLowImages because its odd
    // ones stay empty. Font frames 0, 9, 17 and 39 are "0", "9", "A" and "W".
    for (const Case& c : cases)
        for (int frame : c.frames) {
            EXPECT_EQ(blockWidth(c.store, std::int16_t(frame)), c.w) << c.name << " frame " << frame;
            EXPECT_EQ(blockHeight(c.store, std::int16_t(frame)), c.h) << c.name << " frame " << frame;
        }
}

TEST_F(Sprites, OneColourSpritesShowTheirPatternOnTheBackground) {
    struct Case {
        const char* pattern;
        const BlockStore& store;
        int frame, w, h, colour;
    } cases[] = {
        {"cannon", b.cannonImage, 0, 15, 8, k.COLOR_CANNON},
        {"wreck 0", b.cannonWreckImages, 0, 15, 8, k.COLOR_CANNON_WRECK},
        {"wreck 1", b.cannonWreckImages, 1, 15, 8, k.COLOR_CANNON_WRECK},
        {"bomb 0", b.bombImages, 0, 3, 5, k.COLOR_BOMB},
        {"bomb 1", b.bombImages, 1, 3, 5, k.COLOR_BOMB},
        {"shield", b.shieldImage, 0, 24, 16, k.COLOR_SHIELD},
        // The ship's 16 × 7 pattern with a background column and row beyond it.
        {"ship", b.shipImage, 0, 17, 8, k.COLOR_SHIP},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mismatches(c.store, c.frame, 100, 100, table[c.pattern], c.w, c.h, allIn(c.colour)), "") << c.pattern;
    // The ship's extra column and row erase what they are put over.
    mismatches(b.shipImage, 0, 100, 100, table["ship"], 17, 8, allIn(k.COLOR_SHIP));
    // The call before this is made for the screen it leaves, so its result is dropped. The 17 × 8
    // block put at (100, 100) covers x 100-116 and y 100-107, which makes x = 116 its additional
    // column and y = 107 its additional row.
    for (int y = 100; y <= 107; ++y) EXPECT_EQ(readPixel(g.machine, 116, std::int16_t(y)), k.COLOR_BACKGROUND);
    for (int x = 100; x <= 116; ++x) EXPECT_EQ(readPixel(g.machine, std::int16_t(x), 107), k.COLOR_BACKGROUND);
    // The first pixels to the right of the block and below it still hold MARK, so it erases no
    // more than its own rectangle.
    EXPECT_EQ(readPixel(g.machine, 117, 100), MARK);
    EXPECT_EQ(readPixel(g.machine, 100, 108), MARK);
}

TEST_F(Sprites, ExplosionHasItsUpperSplitAndLowerColourings) {
    const auto& p = table["explosion"];
    const int hi = k.COLOR_ALIEN_BLAST, lo = k.COLOR_ALIEN_BLAST_LOW;
    // The three frames share one pattern and differ only in colour. Frame 1, put at y = 150,
    // changes from hi to lo at y = 154.
    EXPECT_EQ(mismatches(b.alienBlastImages, 0, 60, 40, p, 12, 8, allIn(hi)), "");
    EXPECT_EQ(mismatches(b.alienBlastImages, 1, 60, 150, p, 12, 8, split(hi, lo)), "");
    EXPECT_EQ(mismatches(b.alienBlastImages, 2, 60, 170, p, 12, 8, allIn(lo)), "");
}

TEST_F(Sprites, EachAlienHasItsOwnColourPairInEveryImage) {
    for (int i = 1; i <= 55; ++i) {
        // Aliens are numbered from 1: 1-22 are kind 0, 23-44 kind 1 and 45-55 kind 2.
        int kind = i <= 22 ? 0 : i <= 44 ? 1 : 2;
        // The pairs never overlap: alien 1 has colours 1 and 2, alien 23 has 45 and 46, alien 55
        // has 109 and 110. A pixel's colour number therefore tells which alien it belongs to.
        int upper = 2 * i - 1, lower = 2 * i;
        // Every pair shows the same white and green, so the aliens look alike on screen although
        // their colour numbers differ.
        EXPECT_EQ(t->machine.palette()[std::size_t(upper)], (Rgb6{63, 63, 63})) << "alien " << i;
        EXPECT_EQ(t->machine.palette()[std::size_t(lower)], (Rgb6{0, 63, 0})) << "alien " << i;
        for (int pose = 0; pose < 2; ++pose) {
            SCOPED_TRACE("alien " + std::to_string(i) + " pose " + std::to_string(pose));
            const auto& p = table["alien " + std::to_string(kind) + " pose " + std::to_string(pose)];
            // Each alien has four frames, two per pose: the even one in a single colour, the odd
            // one after it split. Alien 23 in pose 1 has frame 4 * 22 + 2 = 90, and its split
            // image is 91.
            int frame = 4 * (i - 1) + 2 * pose;
            EXPECT_EQ(mismatches(b.alienImages, frame, 80, 40, p, 12, 8, allIn(upper)), "");
            // Put at y = 150 the split image reads back as this alien's upper
            // colour in rows 150-153 and its lower colour in rows 154-157.
            EXPECT_EQ(mismatches(b.alienImages, frame + 1, 80, 150, p, 12, 8, split(upper, lower)), "");
            EXPECT_EQ(mismatches(b.alienLowImages, frame, 80, 170, p, 12, 8, allIn(lower)), "");
        }
    }
    // The top row's last alien owns the last pair.
    EXPECT_EQ(mismatches(b.alienImages, 4 * 54 + 1, 80, 150, table["alien 2 pose 0"], 12, 8, split(109, 110)), "");
}

TEST_F(Sprites, AlienLowImagesLeaveTheirOddFramesEmpty) {
    // This store keeps the frame numbers of alienImages but has no split images, so offsets 1 and
    // 3 of each alien's four frames stay unused.
    for (int i = 1; i <= 55; ++i) {
        EXPECT_TRUE(slotEmpty(b.alienLowImages, 4 * (i - 1) + 1)) << "alien " << i;
        EXPECT_TRUE(slotEmpty(b.alienLowImages, 4 * (i - 1) + 3)) << "alien " << i;
    }
}

TEST_F(Sprites, GlyphsFillTheFramesOfTheirCharactersOnly) {
    const std::string glyphs = "ACEGILMORSVHNW0123456789";
    // A character's frame is its code less 48, the code of "0": "A" is 65 and sits in frame 17.
    for (char c : glyphs)
        EXPECT_EQ(mismatches(b.fontGlyphs, c - 48, 10, 10, table.glyph(c), 5, 8, allIn(k.COLOR_TEXT)), "") << c;
    // Gathers the empty frames as character codes, so the final comparison can name them outright
    // instead of relying on the glyph string alone.
    std::set<int> empty;
    // Frames 0-39 run from "0" to "W"; the 24 glyphs leave 16 of them empty.
    for (int frame = 0; frame < 40; ++frame)
        if (glyphs.find(char(frame + 48)) == std::string::npos) {
            EXPECT_TRUE(slotEmpty(b.fontGlyphs, frame)) << "frame " << frame;
            empty.insert(frame + 48);
        }
    // B D F J K P Q T U, and the seven codes between "9" and "A".
    EXPECT_EQ(empty, (std::set<int>{'B', 'D', 'F', 'J', 'K', 'P', 'Q', 'T', 'U', 58, 59, 60, 61, 62, 63, 64}));
}

TEST_F(Sprites, StartUpLeavesTheScreenInTheBackgroundAndTheStreamAtItsEnd) {
    const std::uint8_t* screen = t->machine.screen();
    // The count equals the screen's size only if every byte is the background colour, so sprites
    // drawn while being built must have been wiped again.
    EXPECT_EQ(std::count(screen, screen + SCREEN_BYTES, std::uint8_t(k.COLOR_BACKGROUND)), SCREEN_BYTES);
    EXPECT_TRUE(g.patterns.atEnd());
    // The first and last of the four march notes show that they were read from the stream in
    // order.
    EXPECT_EQ(g.s.marchNotes[0], 686);
    EXPECT_EQ(g.s.marchNotes[3], 577);
}

}  // namespace
}  // namespace retrace
