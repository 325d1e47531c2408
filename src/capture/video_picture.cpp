// SPDX-License-Identifier: GPL-2.0-or-later
#include "capture/video_picture.hpp"

#include <cmath>
#include <cstring>

#include "capture/png_writer.hpp"

namespace retrace {

namespace {

// BT.709's luma weights.
constexpr double KR = 0.2126, KB = 0.0722, KG = 1.0 - KR - KB;

std::int32_t fixed(double level) { return std::int32_t(std::lround(level * 256.0)); }

// A blend of two levels kept times 256, weight 0..256 of the second; the
// result is times 65 536.
inline std::int32_t mix(std::int32_t top, std::int32_t bottom, int weight) {
    // The weights add up to 256. Levels 16 and 235 at weight 64 give 4096 * 192 + 60 160 * 64 = 4
    // 636 672, which is 70.75 times 65 536 and which level() rounds to 71.
    return top * (256 - weight) + bottom * weight;
}

inline std::uint8_t level(std::int32_t times65536) { return std::uint8_t((times65536 + 32768) >> 16); }

}  // namespace

YuvLevels yuvOf(Rgb6 colour) {
    const double r = level8(colour.r), g = level8(colour.g), b = level8(colour.b);
    const double luma = KR * r + KG * g + KB * b;  // 0..255
    YuvLevels out;
    out.y = fixed(16.0 + 219.0 * luma / 255.0);
    // Dividing by 2 * (1 - KB) limits the blue difference to half a unit either way: pure blue
    // reaches 128 + 112 = 240, and any grey, where b equals luma, stays at 128. The red line does
    // the same with KR.
    out.u = fixed(128.0 + 224.0 * (b - luma) / (255.0 * 2.0 * (1.0 - KB)));
    out.v = fixed(128.0 + 224.0 * (r - luma) / (255.0 * 2.0 * (1.0 - KR)));
    return out;
}

VideoPicture::VideoPicture(Layout layout, int scale) : layout_(layout) {
    if (scale <= 0) {
        width_ = SCREEN_WIDTH;
        height_ = SCREEN_HEIGHT;
        // Weight 0 leaves the bottom row without effect, but it must still be a valid row, because
        // the chroma blend reads it whatever the weight.
        for (int y = 0; y < SCREEN_HEIGHT; ++y) rows_.push_back({y, y, 0});
        for (int x = 0; x < SCREEN_WIDTH; ++x) columns_.push_back(x);
    } else {
        width_ = SCREEN_WIDTH * scale;
        height_ = 240 * scale;
        rows_ = rowBlends(height_);
        columns_ = columnSources(width_);
    }
    // A first screen of all zeros compares equal to this, yet is still drawn: the tables are not
    // valid then, which marks every row dirty.
    last_.assign(SCREEN_BYTES, 0);
    dirty_.assign(SCREEN_HEIGHT, 1);
    luma_.resize(SCREEN_WIDTH);
    uA_.resize(SCREEN_WIDTH);
    vA_.resize(SCREEN_WIDTH);
    uB_.resize(SCREEN_WIDTH);
    vB_.resize(SCREEN_WIDTH);
    pixels_.resize(SCREEN_WIDTH);
}

void VideoPicture::updateTables(const Palette& palette, std::uint8_t pixelMask) {
    tablesValid_ = true;
    palette_ = palette;
    pixelMask_ = pixelMask;
    for (int i = 0; i < 256; ++i) {
        // The mask is applied here, so the drawing loops look up raw screen bytes. With mask 0x0F,
        // index 0x13 takes entry 3.
        const Rgb6& e = palette[i & pixelMask];
        yuv_[i] = yuvOf(e);
        bgr0_[i] = std::uint32_t(level8(e.b)) | std::uint32_t(level8(e.g)) << 8 | std::uint32_t(level8(e.r)) << 16;
    }
}

bool VideoPicture::rowDirty(int row) const {
    const RowBlend& b = rows_[row];
    // At weight 0 the bottom row adds nothing, so a change in it alone needs no redraw.
    return dirty_[b.top] || (b.weight != 0 && dirty_[b.bottom]);
}

void VideoPicture::draw(const std::uint8_t* screen, const Palette& palette, std::uint8_t pixelMask,
                        std::uint8_t* const planes[], const int strides[], bool kept) {
    // A new palette or mask can alter rows whose indices are unchanged, so it makes all of them
    // dirty below.
    const bool newColours = !tablesValid_ || pixelMask != pixelMask_ || palette != palette_;
    if (newColours) updateTables(palette, pixelMask);
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        const std::uint8_t* row = screen + y * SCREEN_WIDTH;
        std::uint8_t* before = last_.data() + y * SCREEN_WIDTH;
        const bool changed = std::memcmp(row, before, SCREEN_WIDTH) != 0;
        dirty_[y] = !kept || newColours || changed;
        // Saved whatever made the row dirty, so that the next call compares with this screen.
        if (changed) std::memcpy(before, row, SCREEN_WIDTH);
    }
    rowsDrawn_ = 0;
    if (layout_ == Layout::Yuv420) drawYuv(screen, planes, strides);
    else drawBgr0(screen, planes[0], strides[0]);
}

void VideoPicture::drawYuv(const std::uint8_t* screen, std::uint8_t* const planes[], const int strides[]) {
    const int* columns = columns_.data();
    // Y', a row at a time.
    for (int j = 0; j < height_; ++j) {
        if (!rowDirty(j)) continue;
        // Counted before the copy below, so repeated rows count as drawn too.
        ++rowsDrawn_;
        std::uint8_t* out = planes[0] + std::ptrdiff_t(j) * strides[0];
        // The same blend as the row above, which was drawn just now.
        if (j > 0 && rows_[j] == rows_[j - 1]) {
            std::memcpy(out, out - strides[0], std::size_t(width_));
            continue;
        }
        const RowBlend& b = rows_[j];
        const std::uint8_t* top = screen + b.top * SCREEN_WIDTH;
        const std::uint8_t* bottom = screen + b.bottom * SCREEN_WIDTH;
        if (b.weight == 0) {
            // The shift brings an unblended level to the times 65 536 that level() expects, as
            // mix() does for blended ones.
            for (int x = 0; x < SCREEN_WIDTH; ++x) luma_[x] = level(yuv_[top[x]].y << 8);
        } else {
            for (int x = 0; x < SCREEN_WIDTH; ++x) luma_[x] = level(mix(yuv_[top[x]].y, yuv_[bottom[x]].y, b.weight));
        }
        for (int c = 0; c < width_; ++c) out[c] = luma_[columns[c]];
    }
    // Cb and Cr: each sample the mean of its 2 × 2 pixels.
    auto blendChroma = [&](const RowBlend& b, std::int32_t* u, std::int32_t* v) {
        const std::uint8_t* top = screen + b.top * SCREEN_WIDTH;
        const std::uint8_t* bottom = screen + b.bottom * SCREEN_WIDTH;
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            const YuvLevels& t = yuv_[top[x]];
            const YuvLevels& d = yuv_[bottom[x]];
            u[x] = mix(t.u, d.u, b.weight);
            v[x] = mix(t.v, d.v, b.weight);
        }
    };
    // Both picture sizes have even sides, so no column or row is left without a chroma sample.
    const int chromaWidth = width_ / 2;
    for (int k = 0; k < height_ / 2; ++k) {
        // A chroma row covers two picture rows, so a change in either one redraws it.
        if (!rowDirty(2 * k) && !rowDirty(2 * k + 1)) continue;
        std::uint8_t* u = planes[1] + std::ptrdiff_t(k) * strides[1];
        std::uint8_t* v = planes[2] + std::ptrdiff_t(k) * strides[2];
        // Both blends must match those of the pair before. The two pairs are then equally dirty,
        // so the chroma row above has just been drawn and can be copied.
        if (k > 0 && rows_[2 * k] == rows_[2 * k - 2] && rows_[2 * k + 1] == rows_[2 * k - 1]) {
            std::memcpy(u, u - strides[1], std::size_t(chromaWidth));
            std::memcpy(v, v - strides[2], std::size_t(chromaWidth));
            continue;
        }
        blendChroma(rows_[2 * k], uA_.data(), vA_.data());
        blendChroma(rows_[2 * k + 1], uB_.data(), vB_.data());
        for (int c = 0; c < chromaWidth; ++c) {
            const int s0 = columns[2 * c], s1 = columns[2 * c + 1];
            // Four values times 65 536 are summed, so shifting by 18 divides by 4 as well, and 1
            // << 17 is the half that rounds. Four samples of 128 give 128 again.
            u[c] = std::uint8_t((uA_[s0] + uA_[s1] + uB_[s0] + uB_[s1] + (1 << 17)) >> 18);
            v[c] = std::uint8_t((vA_[s0] + vA_[s1] + vB_[s0] + vB_[s1] + (1 << 17)) >> 18);
        }
    }
}

void VideoPicture::drawBgr0(const std::uint8_t* screen, std::uint8_t* plane, int stride) {
    const int* columns = columns_.data();
    for (int j = 0; j < height_; ++j) {
        if (!rowDirty(j)) continue;
        ++rowsDrawn_;
        auto* out = reinterpret_cast<std::uint32_t*>(plane + std::ptrdiff_t(j) * stride);
        if (j > 0 && rows_[j] == rows_[j - 1]) {
            // Only the pixels are copied, 4 bytes each; padding up to the stride is left alone.
            std::memcpy(out, plane + std::ptrdiff_t(j - 1) * stride, std::size_t(width_) * 4);
            continue;
        }
        const RowBlend& b = rows_[j];
        const std::uint8_t* top = screen + b.top * SCREEN_WIDTH;
        const std::uint8_t* bottom = screen + b.bottom * SCREEN_WIDTH;
        if (b.weight == 0) {
            for (int x = 0; x < SCREEN_WIDTH; ++x) pixels_[x] = bgr0_[top[x]];
        } else {
            // The blend works on the packed 8-bit colours, whereas the YUV path mixes levels that
            // still have their fractions.
            for (int x = 0; x < SCREEN_WIDTH; ++x) pixels_[x] = blendPixel(bgr0_[top[x]], bgr0_[bottom[x]], b.weight);
        }
        for (int c = 0; c < width_; ++c) out[c] = pixels_[columns[c]];
    }
}

}  // namespace retrace
