// SPDX-License-Identifier: GPL-2.0-or-later
#include "graphics/raster.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "game/arith.hpp"
#include "game/game.hpp"

namespace retrace {

static_assert(std::endian::native == std::endian::little,
              "image blocks are laid out byte by byte in little-endian words");

namespace {

bool onScreen(int x, int y) { return x >= 0 && x < SCREEN_WIDTH && y >= 0 && y < SCREEN_HEIGHT; }

// A block's bytes, as its words lie in memory.
std::uint8_t* blockBytes(BlockStore& store, std::int16_t frame) {
    // Neither overload checks the frame: a negative one would become a huge offset, so
    // captureBlock and putBlock test it before they come here.
    return reinterpret_cast<std::uint8_t*>(store.storeWords.data() + std::size_t(frame) * std::size_t(store.slotWords));
}
const std::uint8_t* blockBytes(const BlockStore& store, std::int16_t frame) {
    return reinterpret_cast<const std::uint8_t*>(store.storeWords.data() +
                                                 std::size_t(frame) * std::size_t(store.slotWords));
}

// Bytes left in the store from the start of a frame's slot to its end.
long bytesFrom(const BlockStore& store, std::int16_t frame) {
    // Measured to the end of the whole store, so a block larger than its slot passes and runs on
    // into the next ones. Signed arithmetic makes a frame past the end negative: with 31 words and
    // 10 a slot, frame 2 has 22 bytes left and frame 4 has −18.
    return (long(store.storeWords.size()) - long(frame) * store.slotWords) * 2;
}

std::string rect(int x1, int y1, int x2, int y2) {
    return "(" + std::to_string(x1) + ", " + std::to_string(y1) + ")-(" + std::to_string(x2) + ", " +
           std::to_string(y2) + ")";
}

}  // namespace

BlockStore createBlockStore(Machine& m, int frames, std::int16_t slotWords, const char* name) {
    BlockStore store;
    store.slotWords = slotWords;
    try {
        // The one word more keeps the store from being empty even when slotWords is 0 or negative.
        // The zero fill makes an unused slot read as a block of 0 × 0, for which putBlock copies
        // nothing.
        store.storeWords.assign(std::size_t(frames) * std::size_t(std::max<int>(slotWords, 0)) + 1, 0);
    } catch (const std::bad_alloc&) {
        m.fatalError("Out of memory", std::string("creating the store ") + name);
    }
    return store;
}

void setPixel(Machine& m, std::int16_t x, std::int16_t y, std::int16_t colour) {
    if (onScreen(x, y)) m.screen()[y * SCREEN_WIDTH + x] = std::uint8_t(colour);
}

std::int16_t readPixel(const Machine& m, std::int16_t x, std::int16_t y) {
    // No stored pixel can equal −1, since those read 0 to 255, so a scan for a colour, such as
    // strayImageAt's, stops at the screen's edge.
    if (!onScreen(x, y)) return -1;
    return m.screen()[y * SCREEN_WIDTH + x];
}

void drawLine(Machine& m, std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, std::int16_t colour) {
    // The game draws only vertical and horizontal lines; any other line is
    // stepped along its longer axis, both ends included.
    int dx = x2 - x1, dy = y2 - y1;
    int steps = std::max(std::abs(dx), std::abs(dy));
    // A single point has no longer axis, and the division by steps below would be by zero.
    if (steps == 0) {
        setPixel(m, x1, y1, colour);
        return;
    }
    for (int i = 0; i <= steps; ++i) {
        // Halves round away from zero: from (0, 0) to (4, 2) the rows are 0, 1, 1, 2, 2.
        int x = x1 + int(std::lround(double(dx) * i / steps));
        int y = y1 + int(std::lround(double(dy) * i / steps));
        setPixel(m, std::int16_t(x), std::int16_t(y), colour);
    }
}

void fillBox(Machine& m, std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, std::int16_t colour) {
    // The corners may come in either order, and the box is clipped to the screen.
    int left = std::max<int>(std::min(x1, x2), 0), right = std::min<int>(std::max(x1, x2), SCREEN_WIDTH - 1);
    int top = std::max<int>(std::min(y1, y2), 0), bottom = std::min<int>(std::max(y1, y2), SCREEN_HEIGHT - 1);
    // A box wholly off the screen ends up reversed, as x 330 to 340 gives left 330 and right 319.
    // Its negative width would turn into a huge count in memset.
    if (left > right || top > bottom) return;
    std::uint8_t* screen = m.screen();
    for (int y = top; y <= bottom; ++y)
        std::memset(screen + y * SCREEN_WIDTH + left, std::uint8_t(colour), std::size_t(right - left + 1));
}

void captureBlock(Machine& m, std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, BlockStore& store,
                  std::int16_t frame) {
    int left = std::min(x1, x2), top = std::min(y1, y2);
    int w = std::abs(x2 - x1) + 1, h = std::abs(y2 - y1) + 1;
    // A block takes 4 header bytes and one byte a pixel: 16 × 8 needs 132.
    if (frame < 0 || 4L + long(w) * h > bytesFrom(store, frame))
        m.fatalError("Illegal function call",
                     "captureBlock of " + rect(x1, y1, x2, y2) + " into frame " + std::to_string(frame));
    std::uint8_t* block = blockBytes(store, frame);
    // The width is held in bits, 8 to a pixel, so 16 columns are stored as 128; blockWidth divides
    // it back.
    std::uint16_t header[2] = {std::uint16_t(w * 8), std::uint16_t(h)};
    std::memcpy(block, header, sizeof header);
    std::uint8_t* pixels = block + 4;
    // The game captures only rectangles on the screen; a pixel off it is captured as 0.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::int16_t c = readPixel(m, std::int16_t(left + x), std::int16_t(top + y));
            *pixels++ = std::uint8_t(c < 0 ? 0 : c);
        }
}

int blockWidth(const BlockStore& store, std::int16_t frame) {
    std::uint16_t word;
    std::memcpy(&word, blockBytes(store, frame), 2);
    return word / 8;
}

int blockHeight(const BlockStore& store, std::int16_t frame) {
    std::uint16_t word;
    std::memcpy(&word, blockBytes(store, frame) + 2, 2);
    return word;
}

void putBlock(Machine& m, std::int16_t x, std::int16_t y, const BlockStore& store, std::int16_t frame) {
    // The header itself must lie within the store before the size can be read from it; the pixels
    // are checked once the size is known.
    if (frame < 0 || bytesFrom(store, frame) < 4)
        m.fatalError("Illegal function call", "putBlock of frame " + std::to_string(frame));
    int w = blockWidth(store, frame), h = blockHeight(store, frame);
    // Unlike fillBox, this does not clip: a block even one pixel over an edge is a fatal error, so
    // callers must keep x and y in range.
    if (x < 0 || y < 0 || x + w - 1 >= SCREEN_WIDTH || y + h - 1 >= SCREEN_HEIGHT ||
        4L + long(w) * h > bytesFrom(store, frame))
        m.fatalError("Illegal function call", "putBlock of a " + std::to_string(w) + " x " + std::to_string(h) +
                                                  " block (frame " + std::to_string(frame) + ") at (" +
                                                  std::to_string(x) + ", " + std::to_string(y) + ")");
    const std::uint8_t* pixels = blockBytes(store, frame) + 4;
    std::uint8_t* screen = m.screen();
    // Rows are packed without padding, and every pixel is copied, background included, so the
    // block replaces whatever was under it.
    for (int row = 0; row < h; ++row)
        std::memcpy(screen + (y + row) * SCREEN_WIDTH + x, pixels + row * w, std::size_t(w));
}

// The extents are differences of corners, one less than the width and height. For 15 and 7 a row
// takes ⌊135 / 8⌋ = 16 bytes, and 8 rows with the header make 132, just what captureBlock asks
// for.
std::int16_t imageBlockSize(std::int16_t xExtent, std::int16_t yExtent) {
    long double bytesPerRow = std::floor((xExtent * 8.0L + 15.0L) / 8.0L);
    long double rows = yExtent + 1.0L;
    return roundEven(bytesPerRow * rows + 4.0L);
}

void clearScreen(Game& g) {
    // Black must go down first: the second fill covers its middle and leaves the margins on both
    // sides in entry 0, which the timing bar tints.
    fillBox(g.machine, 0, 0, SCREEN_WIDTH - 1, SCREEN_HEIGHT - 1, COLOR_BLACK);
    // One column more than the playfield's width: x 32..288.
    fillBox(g.machine, g.k.PLAYFIELD_LEFT, 0, std::int16_t(g.k.PLAYFIELD_LEFT + g.k.PLAYFIELD_WIDTH), SCREEN_HEIGHT - 1,
            g.k.COLOR_BACKGROUND);
}

// This covers the margins too, so no black is left at the sides until clearScreen runs again.
void fillBackground(Game& g) { fillBox(g.machine, 0, 0, SCREEN_WIDTH - 1, SCREEN_HEIGHT - 1, g.k.COLOR_BACKGROUND); }

}  // namespace retrace
