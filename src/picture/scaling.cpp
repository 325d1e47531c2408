// SPDX-License-Identifier: GPL-2.0-or-later
#include "picture/scaling.hpp"

#include <algorithm>

#include "machine/machine.hpp"

namespace retrace {

std::vector<RowBlend> rowBlends(int height) {
    std::vector<RowBlend> rows;
    if (height <= 0) return rows;
    rows.resize(std::size_t(height));
    const int factor = std::max(1, (height + SCREEN_HEIGHT - 1) / SCREEN_HEIGHT);
    const int prescaled = SCREEN_HEIGHT * factor;
    if (prescaled == height) {
        for (int r = 0; r < height; ++r) rows[std::size_t(r)] = {r / factor, r / factor, 0};
        return rows;
    }
    // The step between picture rows in prescaled rows, and the first row's
    // sample ((step + 1) / 2 − ½: the centre of the first picture row), in 16.16.
    const std::int64_t step = (std::int64_t(prescaled) << 16) / height;
    const std::int64_t first = ((step * 0x8000 + 0x8000) >> 16) - 0x8000;
    for (int r = 0; r < height; ++r) {
        const std::int64_t at = first + r * step;
        int row = 0, fraction = 0;  // the prescaled row above the sample, and the 7-bit way to the next
        if (at >= 0) {
            row = int(at >> 16);
            if (row > prescaled - 2) row = prescaled - 1;  // past the last row's centre: the last row
            else fraction = int((at >> 9) & 0x7F);
        }
        const int top = row / factor, bottom = (row + 1) / factor;
        rows[std::size_t(r)] =
            fraction == 0 || top == bottom ? RowBlend{top, top, 0} : RowBlend{top, bottom, 2 * fraction};
    }
    return rows;
}

std::vector<int> columnSources(int width) {
    std::vector<int> columns;
    if (width <= 0) return columns;
    columns.resize(std::size_t(width));
    for (int c = 0; c < width; ++c)
        columns[std::size_t(c)] = int((std::int64_t(2 * c + 1) * SCREEN_WIDTH) / (std::int64_t(2) * width));
    return columns;
}

void scalePicture(const std::uint32_t* screen, int width, int height, std::uint32_t* out, std::ptrdiff_t pitch) {
    const std::vector<RowBlend> rows = rowBlends(height);
    const std::vector<int> columns = columnSources(width);
    for (int r = 0; r < height; ++r) {
        const RowBlend& blend = rows[std::size_t(r)];
        const std::uint32_t* top = screen + blend.top * SCREEN_WIDTH;
        const std::uint32_t* bottom = screen + blend.bottom * SCREEN_WIDTH;
        std::uint32_t* line = out + r * pitch;
        for (int c = 0; c < width; ++c) {
            const int x = columns[std::size_t(c)];
            line[c] = blendPixel(top[x], bottom[x], blend.weight);
        }
    }
}

}  // namespace retrace
