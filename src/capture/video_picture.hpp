// SPDX-License-Identifier: GPL-2.0-or-later
// The picture of a video frame, drawn straight into the codec's planes.
//
// A palette index stands for one colour, so the 256 entries are turned into
// the codec's levels once per palette change (or change of the DAC's pixel
// mask), and the picture is then made by table look-up and replication:
// each screen row's levels are looked up once per source pixel, blended
// with the next row where the scaling rule blends, and repeated across the
// columns the rule gives. Only the rows whose screen rows changed since the
// last frame are drawn again; a row the same as the one above is copied.
//
// Two layouts:
// - YUV 4:2:0 (H.264, VP9): BT.709 Y'CbCr in the limited ("TV") range, Y'
//   16..235 and Cb, Cr 16..240, from the full-range 8-bit colours the
//   screenshots hold. Each chroma sample is the mean of its 2 × 2 pixels
//   (centre siting).
// - BGR0 (FFV1): the 8-bit colours themselves, exact.
//
// Standard library only.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "machine/machine.hpp"
#include "picture/scaling.hpp"

namespace retrace {

// One palette entry in the limited-range BT.709 levels, each times 256.
struct YuvLevels {
    std::int32_t y = 0, u = 0, v = 0;
};
// The 8-bit colour of a DAC entry (as the screenshots hold it) in Y'CbCr.
YuvLevels yuvOf(Rgb6 colour);

class VideoPicture {
public:
    enum class Layout { Yuv420, Bgr0 };
    // scale 0: the screen as it is, 320 × 200; N: the 4:3 picture at scale
    // N, 320N × 240N, by the window's scaling rule.
    VideoPicture(Layout layout, int scale);

    int width() const { return width_; }
    int height() const { return height_; }

    // Draws the screen (320 × 200 indices) into the planes: for YUV 4:2:0,
    // Y, U, V; for BGR0, one plane of 4 bytes a pixel. `kept`: the planes
    // still hold the picture this object drew last, so only what changed
    // is drawn.
    void draw(const std::uint8_t* screen, const Palette& palette, std::uint8_t pixelMask, std::uint8_t* const planes[],
              const int strides[], bool kept);

    // Rows drawn by the last draw() (luma rows for YUV), for the benchmark's notes.
    int rowsDrawn() const { return rowsDrawn_; }

private:
    void updateTables(const Palette& palette, std::uint8_t pixelMask);
    void drawYuv(const std::uint8_t* screen, std::uint8_t* const planes[], const int strides[]);
    void drawBgr0(const std::uint8_t* screen, std::uint8_t* plane, int stride);
    bool rowDirty(int row) const;

    Layout layout_;
    int width_ = 0, height_ = 0;
    std::vector<RowBlend> rows_;
    std::vector<int> columns_;

    bool tablesValid_ = false;
    Palette palette_{};
    std::uint8_t pixelMask_ = 0xFF;
    std::array<YuvLevels, 256> yuv_{};  // by screen index, masked
    std::array<std::uint32_t, 256> bgr0_{};

    std::vector<std::uint8_t> last_;               // the screen drawn last
    std::vector<char> dirty_;                      // screen rows changed since then
    std::vector<std::int32_t> uA_, vA_, uB_, vB_;  // one blended row of chroma per screen column
    std::vector<std::uint8_t> luma_;               // one blended row of Y' per screen column
    std::vector<std::uint32_t> pixels_;            // one blended BGR0 row per screen column
    int rowsDrawn_ = 0;
};

}  // namespace retrace
