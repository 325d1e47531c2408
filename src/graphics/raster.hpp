// SPDX-License-Identifier: GPL-2.0-or-later
// The raster operations the game draws with, on the machine's mode-13h
// screen, and the image blocks and block stores its sprites live in. They
// take the machine whose screen they draw on (and whose runtime stops the
// program on an illegal call), not the whole game.
//
// An ImageBlock, as captured into a store: a 16-bit word holding the width
// × 8 (the row length in bits), a word holding the height, then one byte per
// pixel, row by row from the top, each row from the left.
#pragma once

#include <cstdint>
#include <vector>

namespace retrace {

struct Game;
class Machine;

// An array of 16-bit words holding equal slots; frame k's block starts at
// word k × slotWords. A store of N frames has N × slotWords + 1 words.
struct BlockStore {
    std::int16_t slotWords = 0;
    std::vector<std::uint16_t> storeWords;
    bool operator==(const BlockStore&) const = default;
};

// A zero-filled store of `frames` slots; "Out of memory" when it cannot be had.
BlockStore createBlockStore(Machine& m, int frames, std::int16_t slotWords, const char* name);

void setPixel(Machine& m, std::int16_t x, std::int16_t y, std::int16_t colour);
// The palette index at (x, y), or −1 off the screen.
std::int16_t readPixel(const Machine& m, std::int16_t x, std::int16_t y);
void drawLine(Machine& m, std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, std::int16_t colour);
void fillBox(Machine& m, std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, std::int16_t colour);
void captureBlock(Machine& m, std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, BlockStore& store,
                  std::int16_t frame);
// Opaque copy of a block with its top-left pixel at (x, y); the whole block
// must lie on the screen, or the program stops with "Illegal function call".
void putBlock(Machine& m, std::int16_t x, std::int16_t y, const BlockStore& store, std::int16_t frame);
// The slot length in words for blocks spanning xExtent + 1 columns and yExtent + 1 rows.
std::int16_t imageBlockSize(std::int16_t xExtent, std::int16_t yExtent);
// Width and height of the block in a frame (0 × 0 for a frame never filled).
int blockWidth(const BlockStore& store, std::int16_t frame);
int blockHeight(const BlockStore& store, std::int16_t frame);

// The whole screen black, then the playfield (x 32..288) in the background colour.
void clearScreen(Game& g);
// The whole screen in the background colour.
void fillBackground(Game& g);

}  // namespace retrace
