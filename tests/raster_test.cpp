// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cstring>

#include "graphics/raster.hpp"
#include "support/game_fixture.hpp"

namespace retrace {
namespace {

// Draws with the raster functions on the machine's 320 × 200 screen, one byte to a pixel, and
// checks the result through readPixel or by counting a colour over the whole screen, which also
// catches stray pixels. The constructor fills the constants and sets the display mode first, and
// googletest builds a new fixture for each test, so no drawing carries over. The block tests run
// from createBlockStore through captureBlock to putBlock, with sizes taken from imageBlockSize.
class Raster : public ::testing::Test {
protected:
    Raster() {
        fillGeometryAndColours(g.k);
        g.machine.setDisplayMode();
    }
    int count(std::int16_t colour) {
        int n = 0;
        for (int i = 0; i < SCREEN_BYTES; ++i) n += g.machine.screen()[i] == colour;
        return n;
    }
    test::TestGame t;
    // Refers into t, so t must stay declared above it: members are initialised in declaration
    // order.
    Game& g = t.game;
};

TEST_F(Raster, ReadPixelOffTheScreenIsMinusOne) {
    // (320, 0) would be offset 320, the pixel (0, 1), if only the offset were checked; each
    // coordinate needs its own range check.
    for (auto [x, y] : {std::pair{-1, 0}, {320, 0}, {0, 200}, {0, -1}, {-32768, 32767}})
        EXPECT_EQ(readPixel(g.machine, std::int16_t(x), std::int16_t(y)), -1) << x << "," << y;
    // 255 must read back as 255, not sign-extended to -1, the off-screen answer.
    setPixel(g.machine, 319, 199, 255);
    EXPECT_EQ(readPixel(g.machine, 319, 199), 255);
}

TEST_F(Raster, SetPixelKeepsTheLowByteAndSkipsPointsOffTheScreen) {
    setPixel(g.machine, 10, 10, 0x1F7);
    EXPECT_EQ(readPixel(g.machine, 10, 10), 0xF7);
    // Unclipped, these two would wrap to (0, 6) and (319, 4); the count covers the whole screen
    // and would find them.
    setPixel(g.machine, 320, 5, 9);
    setPixel(g.machine, -1, 5, 9);
    EXPECT_EQ(count(9), 0);
}

TEST_F(Raster, FillBoxClipsAndTakesCornersInAnyOrder) {
    fillBox(g.machine, 300, 190, 330, 210, 7);
    EXPECT_EQ(count(7), 20 * 10);
    EXPECT_EQ(readPixel(g.machine, 300, 190), 7);
    EXPECT_EQ(readPixel(g.machine, 299, 190), 0);
    // Reversed corners span 2 to 5 both ways, ends included: 4 × 4 = 16.
    fillBox(g.machine, 5, 5, 2, 2, 8);
    EXPECT_EQ(count(8), 16);
    EXPECT_EQ(readPixel(g.machine, 2, 2), 8);
    EXPECT_EQ(readPixel(g.machine, 5, 5), 8);
    fillBox(g.machine, 400, 300, 500, 350, 9);
    EXPECT_EQ(count(9), 0);
}

TEST_F(Raster, DrawLineIncludesBothEndsAndClips) {
    drawLine(g.machine, 10, 180, 10, 183, 254);  // the shot: 4 pixels
    EXPECT_EQ(count(254), 4);
    drawLine(g.machine, 287, 199, 32, 199, 247);  // the ground line, drawn backwards
    EXPECT_EQ(count(247), 256);
    drawLine(g.machine, 318, 0, 330, 0, 3);
    EXPECT_EQ(count(3), 2);
}

// The arguments are the distances between the corners, so the size is 4 + (w + 1) × (h + 1) bytes:
// (11, 4) gives 4 + 12 × 5 = 64.
TEST_F(Raster, ImageBlockSizeExamples) {
    EXPECT_EQ(imageBlockSize(11, 4), 64);
    EXPECT_EQ(imageBlockSize(1, 3), 12);
    EXPECT_EQ(imageBlockSize(2, 5), 22);
    EXPECT_EQ(imageBlockSize(0, 0), 5);
    EXPECT_EQ(imageBlockSize(18, 10), 213);
    EXPECT_EQ(imageBlockSize(13, 4), 74);
}

TEST_F(Raster, CapturedBlockIsLaidOutByteForByte) {
    BlockStore store = createBlockStore(g.machine, 2, imageBlockSize(2, 1), "test");
    EXPECT_EQ(store.storeWords.size(), 2u * 10u + 1u);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            setPixel(g.machine, std::int16_t(40 + x), std::int16_t(50 + y), std::int16_t(10 * y + x + 1));
    captureBlock(g.machine, 42, 51, 40, 50, store, 1);  // reversed corners
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(store.storeWords.data() + store.slotWords);
    // Two little-endian words lead, the width in bits (3 × 8 = 24) and the height 2, then the rows
    // from the top.
    const std::uint8_t expected[] = {24, 0, 2, 0, 1, 2, 3, 11, 12, 13};
    EXPECT_EQ(std::memcmp(bytes, expected, sizeof expected), 0);
    EXPECT_EQ(store.storeWords[0], 0);  // frame 0 untouched
}

TEST_F(Raster, PutBlockIsOpaqueAndRestoresWhatWasCaptured) {
    BlockStore store = createBlockStore(g.machine, 1, imageBlockSize(4, 4), "test");
    fillBox(g.machine, 0, 0, 4, 4, 5);
    setPixel(g.machine, 2, 2, 0);
    captureBlock(g.machine, 0, 0, 4, 4, store, 0);
    // Putting the block back over itself keeps all 24 pixels; an exclusive-or would blank them.
    putBlock(g.machine, 0, 0, store, 0);
    EXPECT_EQ(count(5), 24);
    fillBox(g.machine, 100, 100, 110, 110, 9);
    putBlock(g.machine, 100, 100, store, 0);
    EXPECT_EQ(readPixel(g.machine, 102, 102), 0);  // index 0 blacks out the pixel under it
    EXPECT_EQ(readPixel(g.machine, 104, 104), 5);
    EXPECT_EQ(readPixel(g.machine, 105, 105), 9);
}

TEST_F(Raster, PutBlockOffTheScreenIsTheFatalErrorAndDrawsNothing) {
    BlockStore store = createBlockStore(g.machine, 1, imageBlockSize(4, 4), "test");
    fillBox(g.machine, 0, 0, 4, 4, 5);
    captureBlock(g.machine, 0, 0, 4, 4, store, 0);
    fillBackground(g);
    putBlock(g.machine, 315, 195, store, 0);  // right column 319, bottom row 199: on the screen
    const int before = count(5);
    EXPECT_EQ(before, 25);
    for (auto [x, y] : {std::pair{316, 0}, {0, 196}, {-1, 0}, {0, -1}}) {
        try {
            putBlock(g.machine, std::int16_t(x), std::int16_t(y), store, 0);
            ADD_FAILURE() << "no fatal error at " << x << "," << y;
        } catch (const FatalError& e) {
            EXPECT_EQ(e.text(), "Illegal function call");
            EXPECT_NE(e.where().find("putBlock"), std::string::npos);
        }
        // The bounds must be checked before the first pixel is written, or part of the block would
        // show.
        EXPECT_EQ(count(5), before);
    }
}

TEST_F(Raster, CaptureIntoASlotTooNearTheStoreEndIsTheFatalError) {
    BlockStore store = createBlockStore(g.machine, 2, imageBlockSize(1, 1), "test");  // 8-word slots, 17 words
    fillBox(g.machine, 0, 0, 10, 10, 6);
    captureBlock(g.machine, 0, 0, 2, 3, store, 1);  // 4 + 12 bytes of the 18 left from frame 1
    EXPECT_EQ(blockWidth(store, 1), 3);
    const auto copy = store.storeWords;
    EXPECT_THROW(captureBlock(g.machine, 0, 0, 5, 4, store, 1), FatalError);  // 4 + 30 bytes
    // Slot 3 would begin at word 24 of 17, so even a single pixel is refused.
    EXPECT_THROW(captureBlock(g.machine, 0, 0, 0, 0, store, 3), FatalError);  // past the last slot
    EXPECT_EQ(store.storeWords, copy);
}

TEST_F(Raster, ClearScreenLeavesTheBorderBlackAndThePlayfieldGrey) {
    clearScreen(g);
    EXPECT_EQ(readPixel(g.machine, 31, 100), 0);
    EXPECT_EQ(readPixel(g.machine, 32, 100), 245);
    EXPECT_EQ(readPixel(g.machine, 288, 100), 245);
    EXPECT_EQ(readPixel(g.machine, 289, 100), 0);
    // Columns 32 to 288 inclusive make 257.
    EXPECT_EQ(count(245), 257 * 200);
    fillBackground(g);
    EXPECT_EQ(count(245), SCREEN_BYTES);
}

}  // namespace
}  // namespace retrace
