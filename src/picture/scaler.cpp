// SPDX-License-Identifier: GPL-2.0-or-later
#include "picture/scaler.hpp"

#include <algorithm>
#include <cstring>

namespace retrace {

namespace {

// Rows next to each other are drawn and sent as one rectangle while that
// adds at most this many unchanged screen pixels: fewer, larger rectangles
// cost the X server less than many thin ones.
constexpr int MERGE_WASTE = 1024;

// The first and one past the last index where the rows differ; first == end when they are equal.
void changedSpan(const std::uint8_t* now, const std::uint8_t* before, int& first, int& end) {
    first = end = 0;
    if (std::memcmp(now, before, SCREEN_WIDTH) == 0) return;
    // Blocks of eight equal bytes are skipped from both ends before single bytes are compared.
    // With differences at columns 10 and 50, a goes to 8 and then 10, b comes down to 56 and then
    // 51, giving [10, 51). The byte loops need no bounds test, because the memcmp above has proved
    // that some byte differs.
    int a = 0, b = SCREEN_WIDTH;
    while (a + 8 <= b && std::memcmp(now + a, before + a, 8) == 0) a += 8;
    while (now[a] == before[a]) ++a;
    while (b - 8 >= a && std::memcmp(now + b - 8, before + b - 8, 8) == 0) b -= 8;
    while (now[b - 1] == before[b - 1]) --b;
    first = a;
    end = b;
}

}  // namespace

PictureScaler::PictureScaler() : indices_(SCREEN_BYTES, 0), colours_(SCREEN_BYTES, 0), blended_(SCREEN_WIDTH, 0) {}

void PictureScaler::setFormat(const PixelFormat& format) {
    if (format == format_) return;
    format_ = format;
    // The table and the converted colours_ both hold pixels of the old format. Until the next
    // draw, redraw draws nothing and repaint paints black.
    tableKnown_ = false;
    known_ = false;
}

void PictureScaler::setSize(int width, int height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == width_ && height == height_) return;
    width_ = width;
    height_ = height;
    // known_ stays as it was: colours_ has the screen's own size, so redraw can fill the new size
    // without a new image.
    drawn_ = false;
    rows_ = rowBlends(height);
    columns_ = columnSources(width);
    firstRow_.assign(SCREEN_HEIGHT, 0);
    endRow_.assign(SCREEN_HEIGHT, 0);
    auto shows = [this](int y, int r) {
        if (firstRow_[std::size_t(y)] == endRow_[std::size_t(y)]) firstRow_[std::size_t(y)] = r;
        endRow_[std::size_t(y)] = r + 1;
    };
    for (int r = 0; r < height; ++r) {
        const RowBlend& b = rows_[std::size_t(r)];
        // A blended row is listed under both its screen rows, so a change in either draws it
        // again. At height 300 picture row 1 is half screen row 0 and half row 1, which gives them
        // the ranges [0, 2) and [1, 3).
        if (b.weight < 256) shows(b.top, r);
        if (b.weight > 0) shows(b.bottom, r);
    }
    // c runs downwards, so the smallest column is written last. At width 640 entries 1 and 2
    // become 2 and 4: screen column 1 fills picture columns 2 and 3. At width 160 entries 0 and 1
    // are both 0: screen column 0 is not shown.
    firstColumn_.assign(SCREEN_WIDTH + 1, width);
    for (int c = width - 1; c >= 0; --c)
        for (int x = columns_[std::size_t(c)]; x >= 0 && firstColumn_[std::size_t(x)] > c; --x)
            firstColumn_[std::size_t(x)] = c;
}

void PictureScaler::useTable(const ScreenImage& image) {
    if (tableKnown_ && *image.palette == palette_ && image.pixelMask == pixelMask_) return;
    palette_ = *image.palette;
    pixelMask_ = image.pixelMask;
    for (int i = 0; i < 256; ++i) table_[std::size_t(i)] = pixelOf(palette_[std::size_t(i & pixelMask_)], format_);
    tableKnown_ = true;
    known_ = false;  // every pixel may have changed colour
}

const std::vector<Rect>& PictureScaler::draw(const ScreenImage& image, std::uint32_t* out, std::ptrdiff_t pitch) {
    changed_.clear();
    useTable(image);
    const bool all = !known_ || !drawn_;
    std::array<std::uint32_t, 256> rowTable;
    Band band;
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        const std::uint8_t* now = image.indices + y * SCREEN_WIDTH;
        std::uint8_t* before = indices_.data() + y * SCREEN_WIDTH;
        const std::uint32_t entry0 = image.entry0Rows ? pixelOf(image.entry0Rows[y], format_) : table_[0];
        int x0 = 0, x1 = SCREEN_WIDTH;
        // Unless the span is narrowed here the whole row is converted, as it must be when entry
        // 0's pixel changed under equal indices.
        if (!all && entry0 == entry0Pixels_[std::size_t(y)]) changedSpan(now, before, x0, x1);
        if (x0 == x1) continue;
        entry0Pixels_[std::size_t(y)] = entry0;
        // The indices the mask turns into 0 show entry 0 as it stood in this row.
        const std::uint32_t* table = table_.data();
        if (entry0 != table_[0]) {
            rowTable = table_;
            for (int i = 0; i < 256; ++i)
                if ((i & pixelMask_) == 0) rowTable[std::size_t(i)] = entry0;
            table = rowTable.data();
        }
        std::uint32_t* colours = colours_.data() + y * SCREEN_WIDTH;
        for (int x = x0; x < x1; ++x) colours[x] = table[now[x]];
        std::memcpy(before + x0, now + x0, std::size_t(x1 - x0));

        // An empty band has y1 = -1, which would pass for the row above row 0 without the second
        // test. Spans [0, 100) and [200, 300) on two rows make a box of 600 pixels with 200
        // changed; the 400 unchanged are within MERGE_WASTE, so they join.
        if (band.y1 == y - 1 && band.y1 >= band.y0) {
            const int ux0 = std::min(band.x0, x0), ux1 = std::max(band.x1, x1);
            const int area = band.area + (x1 - x0);
            if ((ux1 - ux0) * (y - band.y0 + 1) - area <= MERGE_WASTE) {
                band = {band.y0, y, ux0, ux1, area};
                continue;
            }
        }
        // Row y is already converted, so a picture row blended from the band's last row and row y
        // gets its new pixels.
        if (band.y1 >= band.y0) flush(band, out, pitch);
        band = {y, y, x0, x1, x1 - x0};
    }
    if (band.y1 >= band.y0) flush(band, out, pitch);
    known_ = true;
    drawn_ = true;
    return changed_;
}

const std::vector<Rect>& PictureScaler::redraw(std::uint32_t* out, std::ptrdiff_t pitch) {
    changed_.clear();
    if (!known_) return changed_;
    flush({0, SCREEN_HEIGHT - 1, 0, SCREEN_WIDTH, SCREEN_BYTES}, out, pitch);
    drawn_ = true;
    return changed_;
}

// changed_ and drawn_ are left alone, so the list that draw or redraw returned still stands while
// areas are painted again.
void PictureScaler::repaint(const Rect& area, std::uint32_t* out, std::ptrdiff_t pitch) {
    const int c0 = std::max(area.x, 0), c1 = std::min(area.x + area.w, width_);
    const int r0 = std::max(area.y, 0), r1 = std::min(area.y + area.h, height_);
    if (c0 >= c1 || r0 >= r1) return;
    if (known_) {
        drawRect(r0, r1, c0, c1, out, pitch);
        return;
    }
    for (int r = r0; r < r1; ++r) std::fill(out + r * pitch + c0, out + r * pitch + c1, pixelOf(Rgb6{}, format_));
}

// Draws the picture's pixels that show the band's screen pixels.
void PictureScaler::flush(const Band& band, std::uint32_t* out, std::ptrdiff_t pitch) {
    int r0 = height_, r1 = 0;
    for (int y = band.y0; y <= band.y1; ++y) {
        if (firstRow_[std::size_t(y)] == endRow_[std::size_t(y)]) continue;  // a row the picture leaves out
        r0 = std::min(r0, firstRow_[std::size_t(y)]);
        r1 = std::max(r1, endRow_[std::size_t(y)]);
    }
    const int c0 = firstColumn_[std::size_t(band.x0)], c1 = firstColumn_[std::size_t(band.x1)];
    if (r0 >= r1 || c0 >= c1) return;
    drawRect(r0, r1, c0, c1, out, pitch);
    changed_.push_back({c0, r0, c1 - c0, r1 - r0});
}

void PictureScaler::drawRect(int r0, int r1, int c0, int c1, std::uint32_t* out, std::ptrdiff_t pitch) {
    const int* columns = columns_.data();
    // The sources never decrease from left to right, so the two ends bound the screen columns to
    // blend. The rectangle must not be empty.
    const int x0 = columns[c0], x1 = columns[c1 - 1] + 1;
    for (int r = r0; r < r1; ++r) {
        const RowBlend& b = rows_[std::size_t(r)];
        std::uint32_t* line = out + r * pitch;
        // The first row is not copied from the one above, which lies outside the rectangle and may
        // hold other pixels in the buffer.
        if (r > r0 && b == rows_[std::size_t(r - 1)]) {
            std::memcpy(line + c0, line - pitch + c0, std::size_t(c1 - c0) * sizeof(std::uint32_t));
            continue;
        }
        const std::uint32_t* source = colours_.data() + b.top * SCREEN_WIDTH;
        if (b.weight != 0) {
            const std::uint32_t* bottom = colours_.data() + b.bottom * SCREEN_WIDTH;
            for (int x = x0; x < x1; ++x) blended_[std::size_t(x)] = blendPixel(source[x], bottom[x], b.weight);
            source = blended_.data();
        }
        for (int c = c0; c < c1; ++c) line[c] = source[columns[c]];
    }
}

}  // namespace retrace
