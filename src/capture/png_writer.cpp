// SPDX-License-Identifier: GPL-2.0-or-later
#include "capture/png_writer.hpp"

#include <png.h>

#include <stdexcept>

#include "capture/atomic_write.hpp"

namespace retrace {

namespace {

struct PngWrite {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWrite() { png_destroy_write_struct(&png, &info); }
};

extern "C" void appendToString(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}
extern "C" void flushNothing(png_structp) {}

// The PNG appended to `bytes`; false when libpng fails. libpng reports a
// failure by longjmp back here, so nothing in this function may need its
// destructor run past the setjmp (GCC warns that such locals may be clobbered).
bool encodePngInto(std::string* bytes, int width, int height, int colourType, const png_color* palette,
                   const std::uint8_t* pixels, std::size_t rowBytes) {
    PngWrite w;
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!w.png) return false;
    w.info = png_create_info_struct(w.png);
    if (!w.info || setjmp(png_jmpbuf(w.png))) return false;
    png_set_write_fn(w.png, bytes, appendToString, flushNothing);
    png_set_IHDR(w.png, w.info, png_uint_32(width), png_uint_32(height), 8, colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (palette) png_set_PLTE(w.png, w.info, palette, 256);
    png_write_info(w.png, w.info);
    for (int y = 0; y < height; ++y) png_write_row(w.png, const_cast<png_bytep>(pixels + std::size_t(y) * rowBytes));
    png_write_end(w.png, nullptr);
    return true;
}

// One 8-bit PNG of `height` rows of `rowBytes` bytes each; a palette only for
// an indexed image.
std::string encodePng(int width, int height, int colourType, const png_color* palette, const std::uint8_t* pixels,
                      std::size_t rowBytes) {
    std::string bytes;
    if (!encodePngInto(&bytes, width, height, colourType, palette, pixels, rowBytes))
        throw std::runtime_error("libpng cannot make the PNG");
    return bytes;
}

}  // namespace

std::string screenPng(const Machine& machine) {
    png_color colours[256];
    for (int i = 0; i < 256; ++i) {
        const Rgb6& e = machine.palette()[i];
        colours[i] = {png_byte(level8(e.r)), png_byte(level8(e.g)), png_byte(level8(e.b))};
    }
    return encodePng(SCREEN_WIDTH, SCREEN_HEIGHT, PNG_COLOR_TYPE_PALETTE, colours, machine.screen(), SCREEN_WIDTH);
}

std::string rgbaPng(int width, int height, const std::uint8_t* rgba) {
    return encodePng(width, height, PNG_COLOR_TYPE_RGBA, nullptr, rgba, std::size_t(width) * 4);
}

std::optional<Failure> writeScreenPng(const std::string& path, const Machine& machine) {
    return writeFileAtomically(path, screenPng(machine));
}

}  // namespace retrace
