// SPDX-License-Identifier: GPL-2.0-or-later
// The picture's scaling rule: which screen rows and columns each picture
// pixel shows, and how two rows blend.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "machine/machine.hpp"
#include "picture/scaling.hpp"

namespace retrace {
namespace {

// At a whole factor no picture row straddles two screen rows, so top and bottom are the same row
// and the weight is 0: at factor 3, picture row 5 is {1, 1, 0}.
TEST(PictureRows, WholeFactorsRepeatEachRowExactly) {
    for (int factor : {1, 2, 3, 5}) {
        const auto rows = rowBlends(SCREEN_HEIGHT * factor);
        ASSERT_EQ(rows.size(), std::size_t(SCREEN_HEIGHT * factor));
        for (int r = 0; r < SCREEN_HEIGHT * factor; ++r)
            ASSERT_EQ(rows[std::size_t(r)], (RowBlend{r / factor, r / factor, 0}))
                << "factor " << factor << " row " << r;
    }
}

TEST(PictureRows, OtherHeightsBlendAsSdlsSoftwareRendererDrawsThem) {
    // Read back from SDL 2.26's software renderer drawing the screen
    // prescaled by whole factors into the picture with linear filtering
    // (320 × 240 × 2 = 640 × 480: 600 prescaled rows; 1080: 1200; 150: a shrink).
    struct Case {
        int height;
        // The expected rows from the top of the picture down; only as many as are listed get
        // compared.
        std::vector<RowBlend> first;
    };
    // The weight is the bottom row's share in 256ths, taken at the picture row's centre. At 480,
    // row 2 lies at 2.5 × 600 / 480 - 0.5 = 2.625 prescaled rows, between 2 (screen row 0) and 3
    // (screen row 1): weight 0.625 × 256 = 160. Row 5 lies at 6.375, and prescaled rows 6 and 7
    // are both screen row 2, so nothing blends. At 150 the listed 126 and 212 are a little under
    // the exact 128 and 213.3, so a rule worked out exactly for each row would not match.
    const Case cases[] = {
        {480,
         {{0, 0, 0},
          {0, 0, 0},
          {0, 1, 160},
          {1, 1, 0},
          {1, 2, 32},
          {2, 2, 0},
          {2, 2, 0},
          {2, 3, 224},
          {3, 3, 0},
          {3, 4, 96},
          {4, 4, 0},
          {4, 4, 0}}},
        {1080,
         {{0, 0, 0},
          {0, 0, 0},
          {0, 0, 0},
          {0, 0, 0},
          {0, 0, 0},
          {0, 1, 156},
          {1, 1, 0},
          {1, 1, 0},
          {1, 1, 0},
          {1, 1, 0},
          {1, 2, 42},
          {2, 2, 0}}},
        {150, {{0, 1, 42}, {1, 2, 128}, {2, 3, 212}, {4, 5, 42}, {5, 6, 126}, {6, 7, 212}}},
    };
    for (const Case& c : cases) {
        const auto rows = rowBlends(c.height);
        ASSERT_EQ(rows.size(), std::size_t(c.height));
        for (std::size_t r = 0; r < c.first.size(); ++r) EXPECT_EQ(rows[r], c.first[r]) << c.height << " row " << r;
    }
    // The last rows are pinned too, since an error in the step from row to row would have grown
    // largest there.
    EXPECT_EQ(rowBlends(480).back(), (RowBlend{199, 199, 0}));
    EXPECT_EQ(rowBlends(150).back(), (RowBlend{198, 199, 212}));
}

TEST(PictureRows, EveryHeightIsOrderedAndShowsEveryRow) {
    EXPECT_TRUE(rowBlends(0).empty());
    EXPECT_TRUE(rowBlends(-3).empty());
    for (int height = 1; height <= 2400; ++height) {
        const auto rows = rowBlends(height);
        ASSERT_EQ(rows.size(), std::size_t(height));
        std::vector<bool> shown(SCREEN_HEIGHT, false);
        int last = 0;
        for (const RowBlend& b : rows) {
            // Tops may repeat, as they do when enlarging, but may never go back.
            ASSERT_TRUE(b.top >= last && b.top < SCREEN_HEIGHT) << height;
            last = b.top;
            // An unblended row has one form only, the same row twice with weight 0, so rows can be
            // compared field by field.
            if (b.bottom == b.top) {
                ASSERT_EQ(b.weight, 0) << height;
            } else {
                ASSERT_EQ(b.bottom, b.top + 1) << height;
                ASSERT_TRUE(b.weight > 0 && b.weight < 256) << height;
            }
            shown[std::size_t(b.top)] = shown[std::size_t(b.top)] || b.weight < 256;
            // The bottom row counts as shown only when it has some weight.
            shown[std::size_t(b.bottom)] = shown[std::size_t(b.bottom)] || b.weight > 0;
        }
        // Asked only from the screen's own height up: a picture row shows two screen rows at most,
        // so under 100 rows some must be left out.
        if (height >= SCREEN_HEIGHT) {
            for (int y = 0; y < SCREEN_HEIGHT; ++y) ASSERT_TRUE(shown[std::size_t(y)]) << height << " hides row " << y;
        }
    }
}

TEST(PictureColumns, NearestColumnsAreCrispBlocks) {
    EXPECT_TRUE(columnSources(0).empty());
    for (int factor : {1, 2, 4}) {
        const auto columns = columnSources(SCREEN_WIDTH * factor);
        for (int c = 0; c < SCREEN_WIDTH * factor; ++c) ASSERT_EQ(columns[std::size_t(c)], c / factor);
    }
    // 1440 columns (fullscreen 1920 × 1080): each screen column 4 or 5 wide, in order, none left out.
    const auto columns = columnSources(1440);
    // The column is taken at the pixel's centre: 1440 / 320 = 4.5, and column 4 gives 4.5 / 4.5 =
    // 1, where its left edge would still give 0.
    EXPECT_EQ(std::vector<int>(columns.begin(), columns.begin() + 10),
              (std::vector<int>{0, 0, 0, 0, 1, 1, 1, 1, 1, 2}));
    std::vector<int> widths(SCREEN_WIDTH, 0);
    for (std::size_t c = 0; c < columns.size(); ++c) {
        if (c > 0) {
            ASSERT_LE(columns[c] - columns[c - 1], 1);
        }
        ++widths[std::size_t(columns[c])];
    }
    // A screen column left out would have width 0 and fail here.
    for (int w : widths) ASSERT_TRUE(w == 4 || w == 5) << w;
}

TEST(PictureBlend, LevelsRoundToNearestWithTiesToEven) {
    struct Case {
        int top, bottom, weight, level;
    };
    // The level is top + (bottom - top) × weight / 256. The ties go both ways on purpose: 0.5 to 0
    // and 112.5 to 112 rule out rounding halves up, 1.5 to 2 and 127.5 to 128 rule out rounding
    // them down.
    const Case cases[] = {
        {10, 20, 0, 10},      {10, 20, 256, 20}, {0, 255, 160, 159},  // 159.375
        {0, 255, 128, 128},                                           // 127.5: to the even 128
        {0, 1, 128, 0},       {1, 2, 128, 2},                         // 0.5 and 1.5: to even
        {255, 0, 32, 223},                                            // 223.125
        {200, 100, 224, 112},                                         // 112.5
    };
    for (const Case& c : cases)
        EXPECT_EQ(blendLevel(c.top, c.bottom, c.weight), c.level) << c.top << " " << c.bottom << " " << c.weight;
}

TEST(PictureBlend, PixelsBlendEachByteAlone) {
    std::mt19937 random(13);
    // 256 is included: it is the whole bottom pixel.
    for (int weight = 0; weight <= 256; ++weight) {
        for (int i = 0; i < 64; ++i) {
            const std::uint32_t top = random(), bottom = random();
            // All four bytes must match the single-level rule, the top one too, so no carry may
            // pass from one byte to the next.
            const std::uint32_t blended = blendPixel(top, bottom, weight);
            for (int shift = 0; shift < 32; shift += 8)
                ASSERT_EQ(int(blended >> shift & 0xFF),
                          blendLevel(int(top >> shift & 0xFF), int(bottom >> shift & 0xFF), weight))
                    << std::hex << top << " " << bottom << std::dec << " weight " << weight << " byte " << shift / 8;
        }
    }
}

TEST(PictureScale, TheReferencePictureFollowsTheRowsAndColumns) {
    // Each screen pixel its own value: the picture shows which one it took where.
    std::vector<std::uint32_t> screen(SCREEN_BYTES);
    // Row and column sit in bytes of their own, so blending two rows changes the row byte alone.
    // The column keeps its low 8 bits: column 319 reads as 63.
    for (int y = 0; y < SCREEN_HEIGHT; ++y)
        for (int x = 0; x < SCREEN_WIDTH; ++x)
            screen[std::size_t(y * SCREEN_WIDTH + x)] = std::uint32_t(y) << 16 | std::uint32_t(x & 0xFF);
    // The pitch leaves 60 pixels after each row, which shows whether drawing stays within the
    // width.
    const int width = 640, height = 480, pitch = 700;
    std::vector<std::uint32_t> out(std::size_t(pitch * height), 0xDEADBEEFu);
    scalePicture(screen.data(), width, height, out.data(), pitch);
    auto at = [&](int x, int y) { return out[std::size_t(y * pitch + x)]; };
    EXPECT_EQ(at(0, 0), 0u);
    EXPECT_EQ(at(3, 1), 1u);                                                 // column 3 shows screen column 1
    // The row byte is 0.625 rounded to 1; the column byte blends 2 with 2 and stays 2.
    EXPECT_EQ(at(5, 2), (std::uint32_t(blendLevel(0, 1, 160)) << 16) | 2u);  // row 2 blends rows 0 and 1
    EXPECT_EQ(at(639, 479), (199u << 16) | (319u & 0xFF));
    EXPECT_EQ(at(640, 0), 0xDEADBEEFu);  // nothing is drawn past the width
}

}  // namespace
}  // namespace retrace
