// SPDX-License-Identifier: GPL-2.0-or-later
// The scaling rule: how the 320 × 200 screen becomes a picture of any size.
//
// Rows: at a whole multiple of 200 rows each screen row is repeated, crisp.
// At any other height the screen is first repeated by the smallest whole
// factor that reaches the height (k = ⌈height / 200⌉ times, nearest
// neighbour), and that 200·k-row picture is then filtered down to the height
// linearly: picture row r samples the prescaled picture at
// (r + ½) · 200k / height − ½, in 16.16 fixed point with the fraction cut to
// 7 bits, as SDL's software renderer does it. A sample that falls between
// two prescaled rows of the same screen row is that row; one that falls
// between two screen rows is their blend. So most rows stay crisp and the
// rows where the factor does not divide are a mix of their two neighbours,
// with no shimmer when the picture moves.
//
// Columns: nearest, picture column c shows screen column
// ⌊(c + ½) · 320 / width⌋, so whole multiples of 320 are crisp blocks.
//
// Blending: each 8-bit channel of a blended row is
// (top × (256 − weight) + bottom × weight) / 256 rounded to nearest, ties
// to even (SDL cuts the fraction instead: at most one level apart).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace retrace {

// A picture row: the blend of screen rows `top` and `bottom` (bottom is top
// or top + 1); `weight` 0..256 is bottom's share in 256ths (0 when bottom
// is top: an exact copy of the row).
struct RowBlend {
    int top = 0;
    int bottom = 0;
    int weight = 0;
    bool operator==(const RowBlend&) const = default;
};

// The picture's rows when the 200 screen rows are shown `height` rows tall
// (empty for a height of 0 or less). Heights up to 32 767 match SDL exactly.
std::vector<RowBlend> rowBlends(int height);

// The screen column shown in each of `width` picture columns (empty for a
// width of 0 or less).
std::vector<int> columnSources(int width);

// One 8-bit channel of a blended row.
constexpr int blendLevel(int top, int bottom, int weight) {
    const int sum = top * (256 - weight) + bottom * weight;
    const int whole = sum >> 8, rest = sum & 0xFF;
    return whole + ((rest > 0x80 || (rest == 0x80 && (whole & 1))) ? 1 : 0);
}

// blendLevel on each of the four bytes of a 32-bit pixel, whatever channel
// each byte holds.
constexpr std::uint32_t blendPixel(std::uint32_t top, std::uint32_t bottom, int weight) {
    const std::uint32_t wt = std::uint32_t(256 - weight), wb = std::uint32_t(weight);
    // Bytes 0 and 2, then 1 and 3, two at a time: each sum stays below 2¹⁶.
    std::uint32_t even = (top & 0x00FF00FFu) * wt + (bottom & 0x00FF00FFu) * wb;
    std::uint32_t odd = ((top >> 8) & 0x00FF00FFu) * wt + ((bottom >> 8) & 0x00FF00FFu) * wb;
    // Round to nearest, ties to even: add just under a half, plus one when the whole part is odd.
    even = ((even + 0x007F007Fu + ((even >> 8) & 0x00010001u)) >> 8) & 0x00FF00FFu;
    odd = (odd + 0x007F007Fu + ((odd >> 8) & 0x00010001u)) & 0xFF00FF00u;
    return even | odd;
}

// The picture of `screen` (320 × 200 pixels of 32 bits, row by row) at
// width × height, drawn pixel by pixel by the rule above into `out`, whose
// rows are `pitch` pixels apart. The reference that every faster path
// (the window's scaler) must equal.
void scalePicture(const std::uint32_t* screen, int width, int height, std::uint32_t* out, std::ptrdiff_t pitch);

}  // namespace retrace
