#include "capture/png_writer.hpp"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace retrace {

namespace {

struct PngWrite {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWrite() { png_destroy_write_struct(&png, &info); }
};

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

namespace {

// Writes the PNG into an open file; false when libpng fails. libpng reports
// a failure by longjmp back here, so nothing in this function may need its
// destructor run (no std::string: GCC warns that its locals may be clobbered).
bool writePngTo(std::FILE* file, int width, int height, int colourType, const png_color* palette,
                const std::uint8_t* pixels, std::size_t rowBytes) {
    PngWrite w;
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!w.png) return false;
    w.info = png_create_info_struct(w.png);
    if (!w.info || setjmp(png_jmpbuf(w.png))) return false;
    png_init_io(w.png, file);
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
bool writePng(const std::string& path, int width, int height, int colourType, const png_color* palette,
              const std::uint8_t* pixels, std::size_t rowBytes, std::string* error) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        if (error) *error = path + ": " + std::strerror(errno);
        return false;
    }
    if (!writePngTo(file.get(), width, height, colourType, palette, pixels, rowBytes)) {
        if (error) *error = path + ": cannot write the PNG";
        return false;
    }
    std::FILE* f = file.release();
    if (std::ferror(f) || std::fclose(f) != 0) {
        if (error) *error = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

bool writeScreenPng(const std::string& path, const Machine& machine, std::string* error) {
    png_color colours[256];
    for (int i = 0; i < 256; ++i) {
        const Rgb6& e = machine.palette()[i];
        colours[i] = {png_byte(level8(e.r)), png_byte(level8(e.g)), png_byte(level8(e.b))};
    }
    return writePng(path, SCREEN_WIDTH, SCREEN_HEIGHT, PNG_COLOR_TYPE_PALETTE, colours, machine.screen(),
                    SCREEN_WIDTH, error);
}

bool writeRgbaPng(const std::string& path, int width, int height, const std::uint8_t* rgba, std::string* error) {
    return writePng(path, width, height, PNG_COLOR_TYPE_RGBA, nullptr, rgba, std::size_t(width) * 4, error);
}

}  // namespace retrace
