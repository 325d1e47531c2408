/*
 * Draws one of the game's sprites as a square RGBA icon and writes such an image to a PNG file.
 * The pixels come from the game itself: a throwaway machine with a headless host is started, the
 * sprite is put on its screen, and the screen is read back through the palette. That small picture
 * is then enlarged by a whole factor and centred on a transparent square. Writing is a separate
 * step that needs only the finished image; once the file has been opened, a failure there removes
 * it again.
 */
#include "app/icon.hpp"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "game/game.hpp"
#include "game/program.hpp"
#include "graphics/raster.hpp"
#include "machine/capture/png_writer.hpp"
#include "machine/headless/headless_host.hpp"

namespace retrace {

namespace {

// The first alien in its first pose, wholly in its lower colour (green,
// which shows on light and dark panels alike; the upper colour is white).
constexpr int ICON_ALIEN = 1;
constexpr std::int16_t ICON_FRAME = 4 * (ICON_ALIEN - 1);

// Where the sprite is put to be read back: anywhere wholly on the screen.
constexpr int PUT_X = 64, PUT_Y = 64;

struct Sprite {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

Sprite alienSprite() {
    MachineConfig config;
    config.seed = 1;
    // Declared before the machine, so it is destroyed after it and the pointer given to attachHost
    // stays valid to the end.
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
    putBlock(g, PUT_X, PUT_Y, store, ICON_FRAME);
    // The new bytes are all zero, so a background pixel that the loop skips keeps alpha 0.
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

// Frees the libpng structures on each way out of writePng, including the return after a libpng
// error; pointers that are still null do no harm.
struct PngWrite {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWrite() { png_destroy_write_struct(&png, &info); }
};

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

bool writePng(std::FILE* file, const IconImage& icon) {
    PngWrite w;
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!w.png) return false;
    w.info = png_create_info_struct(w.png);
    // An error in a later libpng call jumps back here, and setjmp then returns non-zero. `w` is
    // filled in before this point, so its pointers still hold after the jump.
    if (!w.info || setjmp(png_jmpbuf(w.png))) return false;
    png_init_io(w.png, file);
    png_set_IHDR(w.png, w.info, png_uint_32(icon.size), png_uint_32(icon.size), 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(w.png, w.info);
    for (int y = 0; y < icon.size; ++y)
        png_write_row(w.png, const_cast<png_bytep>(&icon.rgba[std::size_t(y) * icon.size * 4]));
    png_write_end(w.png, nullptr);
    return true;
}

}  // namespace

IconImage renderIcon(int size) {
    if (size < ICON_MIN_SIZE || size > ICON_MAX_SIZE) throw std::invalid_argument("icon size out of range");
    const Sprite sprite = alienSprite();
    // The largest whole scale that fits, so that the pixels stay crisp.
    const int scale = std::max(1, size / std::max(sprite.width, sprite.height));
    const int width = sprite.width * scale, height = sprite.height * scale;
    // A 24 by 16 sprite in a 64 icon gets scale 64 / 24 = 2, so it covers 48 by 32 with left 8 and
    // top 16.
    const int left = (size - width) / 2, top = (size - height) / 2;
    IconImage icon;
    icon.size = size;
    icon.rgba.assign(std::size_t(size) * size * 4, 0);
    for (int y = 0; y < height && top + y < size; ++y)
        for (int x = 0; x < width && left + x < size; ++x) {
            // Integer division repeats each sprite pixel: at scale 2, icon columns 6 and 7 both
            // read sprite column 3. Alpha is copied along with the colour.
            const std::uint8_t* in = &sprite.rgba[(std::size_t(y / scale) * sprite.width + x / scale) * 4];
            std::memcpy(&icon.rgba[(std::size_t(top + y) * size + left + x) * 4], in, 4);
        }
    return icon;
}

bool writeIconPng(const std::string& path, const IconImage& icon, std::string* error) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        if (error) *error = path + ": " + std::strerror(errno);
        return false;
    }
    bool written = writePng(file.get(), icon);
    int savedErrno = errno;
    // Taken out of the unique_ptr so that the result of fclose can be checked: buffered bytes may
    // reach the disk only then, and a full disk may show up only there.
    std::FILE* f = file.release();
    if (std::ferror(f)) {
        written = false;
        savedErrno = errno;
    }
    if (std::fclose(f) != 0) {
        written = false;
        savedErrno = errno;
    }
    if (!written) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
        if (error) *error = path + ": cannot write the PNG" + (savedErrno ? std::string(": ") + std::strerror(savedErrno) : "");
        return false;
    }
    return true;
}

}  // namespace retrace
