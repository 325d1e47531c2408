// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/icon.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "capture/atomic_write.hpp"
#include "capture/png_writer.hpp"
#include "game/game.hpp"
#include "game/program.hpp"
#include "graphics/raster.hpp"
#include "host/headless/headless_host.hpp"
#include "picture/colour.hpp"

namespace retrace {

namespace {

// The first alien in its first pose, wholly in its lower colour (green,
// which shows on light and dark panels alike; the upper colour is white).
constexpr int ICON_ALIEN = 1;
constexpr std::int16_t ICON_FRAME = alienImageFrame(ICON_ALIEN, 0);

// Where the sprite is put to be read back: anywhere wholly on the screen.
constexpr int PUT_X = 64, PUT_Y = 64;

struct Sprite {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

Sprite alienSprite() {
    MachineConfig config;
    config.seed = 1;
    HeadlessHost host;
    Machine machine(config);
    Game g(machine);
    machine.attachHost(&host);
    machine.start();
    startUp(g);
    const BlockStore& store = g.sprites.alienLowImages;
    Sprite s;
    s.width = blockWidth(store, ICON_FRAME);
    s.height = blockHeight(store, ICON_FRAME);
    putBlock(g.machine, PUT_X, PUT_Y, store, ICON_FRAME);
    s.rgba.resize(std::size_t(s.width) * s.height * 4);
    const std::uint8_t* screen = machine.screen();
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            const std::uint8_t index = screen[(PUT_Y + y) * SCREEN_WIDTH + PUT_X + x];
            std::uint8_t* out = &s.rgba[(std::size_t(y) * s.width + x) * 4];
            if (index == std::uint8_t(g.k.COLOR_BACKGROUND)) continue;  // transparent
            const Rgb6& c = machine.palette()[index];
            out[0] = std::uint8_t(level8(c.r));
            out[1] = std::uint8_t(level8(c.g));
            out[2] = std::uint8_t(level8(c.b));
            out[3] = 255;
        }
    return s;
}

}  // namespace

IconImage renderIcon(int size) {
    if (size < 1) throw std::invalid_argument("an icon of no size");
    const Sprite sprite = alienSprite();
    // The largest whole scale that fits, so that the pixels stay crisp.
    const int scale = std::max(1, size / std::max(sprite.width, sprite.height));
    const int width = sprite.width * scale, height = sprite.height * scale;
    const int left = (size - width) / 2, top = (size - height) / 2;
    IconImage icon;
    icon.size = size;
    icon.rgba.assign(std::size_t(size) * size * 4, 0);
    for (int y = 0; y < height && top + y < size; ++y)
        for (int x = 0; x < width && left + x < size; ++x) {
            const std::uint8_t* in = &sprite.rgba[(std::size_t(y / scale) * sprite.width + x / scale) * 4];
            std::memcpy(&icon.rgba[(std::size_t(top + y) * size + left + x) * 4], in, 4);
        }
    return icon;
}

std::optional<Failure> writeIconPng(const std::string& path, const IconImage& icon) {
    // Complete or not at all: no half-written icon is left for the install to pick up.
    return writeFileAtomically(path, rgbaPng(icon.size, icon.size, icon.rgba.data()));
}

}  // namespace retrace
