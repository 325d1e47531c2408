// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/combat_run.hpp"

#include <png.h>

#include <sys/wait.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>

namespace retrace::test {

namespace fs = std::filesystem;

// Plays an input script through the retrace binary in a child process and turns what it wrote into
// data that tests can query. runGameScript builds one shell command, waits for it to end, then
// parses the trace, the state dumps and, through readIndexedPng, the screenshots, before it
// deletes the folder that held them. The trace searches use the position in the vector as the
// refresh number. Pixel boxes and refresh ranges include both ends.
int IndexedImage::count(int x1, int y1, int x2, int y2, int colour) const {
    int n = 0;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) n += at(x, y) == colour;
    return n;
}

IndexedImage readIndexedPng(const fs::path& path) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) throw std::runtime_error(path.string() + ": cannot be opened");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    IndexedImage image;
    std::vector<png_bytep> rows;
    // With no error callbacks given above, libpng reports a failure in a later call by jumping
    // back here with a non-zero value; the read struct is freed and the failure becomes an
    // exception.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw std::runtime_error(path.string() + ": not a readable PNG");
    }
    png_init_io(png, file.get());
    png_read_info(png, info);
    // The buffer below holds one byte per pixel. An RGB image 320 pixels wide would need 960 bytes
    // a row and overrun it.
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE || png_get_bit_depth(png, info) != 8) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw std::runtime_error(path.string() + ": not an 8-bit indexed PNG");
    }
    image.width = int(png_get_image_width(png, info));
    image.height = int(png_get_image_height(png, info));
    image.pixels.resize(std::size_t(image.width) * std::size_t(image.height));
    // The rows point into pixels itself, so libpng fills the image in place and pixels must not be
    // resized before the read is over.
    for (int y = 0; y < image.height; ++y) rows.push_back(image.pixels.data() + std::size_t(y) * image.width);
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return image;
}

std::int64_t ScriptRun::first(const std::string& field, long value, std::int64_t from) const {
    // A negative start is raised to 0 before the cast, which would otherwise make it a huge index
    // and skip the whole trace.
    for (std::size_t n = std::size_t(std::max<std::int64_t>(from, 0)); n < trace.size(); ++n)
        if (trace[n].at(field).get<long>() == value) return std::int64_t(n);
    return -1;
}

std::vector<long> ScriptRun::values(const std::string& field, std::int64_t from, std::int64_t to) const {
    std::vector<long> seen;
    for (std::int64_t n = from; n <= to && n < std::int64_t(trace.size()); ++n) {
        long v = trace[std::size_t(n)].at(field).get<long>();
        // Only neighbouring repeats go: 1, 1, 2, 2, 1 gives 1, 2, 1, so a return to an earlier
        // value still shows.
        if (seen.empty() || seen.back() != v) seen.push_back(v);
    }
    return seen;
}

ScriptRun runGameScript(const std::string& name, const std::vector<std::int64_t>& states,
                        const std::vector<std::int64_t>& screenshots) {
    std::random_device entropy;
    const fs::path dir = fs::temp_directory_path() / ("retrace-game-" + std::to_string(entropy()));
    fs::create_directories(dir);
    const fs::path script = fs::path(RETRACE_TEST_DATA) / "games" / name;
    std::string command = std::string("'") + RETRACE_BINARY + "' --headless --input '" + script.string() +
                          "' --trace '" + (dir / "trace.jsonl").string() + "'";
    for (std::int64_t n : states)
        command +=
            " --state " + std::to_string(n) + ":'" + (dir / ("state-" + std::to_string(n) + ".json")).string() + "'";
    for (std::int64_t n : screenshots)
        command +=
            " --screenshot " + std::to_string(n) + ":'" + (dir / ("shot-" + std::to_string(n) + ".png")).string() + "'";
    command += " 2>'" + (dir / "stderr.txt").string() + "'";

    ScriptRun run;
    const int status = std::system(command.c_str());
    // system returns a wait status, not the exit code: on Linux an exit with 3 arrives as 768.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream trace(dir / "trace.jsonl");
    for (std::string line; std::getline(trace, line);) run.trace.push_back(nlohmann::json::parse(line));
    for (std::int64_t n : states) {
        std::ifstream in(dir / ("state-" + std::to_string(n) + ".json"));
        // A dump that was not written gets no entry in the map, where parsing the unopened stream
        // would throw.
        if (in) run.states[n] = nlohmann::json::parse(in);
    }
    for (std::int64_t n : screenshots) {
        const fs::path shot = dir / ("shot-" + std::to_string(n) + ".png");
        if (fs::exists(shot)) run.screenshots[n] = readIndexedPng(shot);
    }
    fs::remove_all(dir);
    return run;
}

}  // namespace retrace::test
