// SPDX-License-Identifier: GPL-2.0-or-later
// Every image the game puts, built once at start-up from text patterns into
// the nine block stores of the sprite bank. Alien i owns palette entries
// 2i − 1 (its upper colour) and 2i (its lower colour).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "graphics/raster.hpp"

namespace retrace {

struct Game;

struct SpriteBank {
    BlockStore cannonImage;
    BlockStore cannonWreckImages;
    BlockStore alienImages;
    BlockStore alienLowImages;
    BlockStore bombImages;
    BlockStore alienBlastImages;
    BlockStore shipImage;
    BlockStore shieldImage;
    BlockStore fontGlyphs;
};

// The program's pattern stream: one ordered list of text items (the march
// notes in hexadecimal, then the row texts of every pattern, then the font),
// read front to back exactly once per run.
class PatternStream {
public:
    PatternStream();
    // The next item; reading past the end is a fault of the program.
    std::string_view next();
    // The next item read as a hexadecimal number.
    std::int16_t nextHex();
    bool atEnd() const;
    std::size_t position() const { return position_; }

private:
    std::size_t position_ = 0;
};

// The glyph of the character with code c is frame c − 48 of fontGlyphs,
// whose 40 frames cover the codes 48 ("0") to 87 ("W").
constexpr int FONT_FIRST_CODE = '0';
constexpr int FONT_FRAMES = 40;

// The frame of alien i's (1..55) upper image in pose 0 or 1, in alienImages;
// the split image is the frame after it, the lower image the same frame of
// alienLowImages.
constexpr std::int16_t alienImageFrame(int i, int pose) { return std::int16_t(4 * (i - 1) + 2 * pose); }

// Sizes the nine stores, in the order of the bank.
void createSpriteStores(Game& g);
// Builds every sprite and glyph from the stream (positioned after the march
// notes) and sets palette entries 1..110; leaves the screen in the background colour.
void buildSprites(Game& g);

}  // namespace retrace
