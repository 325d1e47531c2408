// SPDX-License-Identifier: GPL-2.0-or-later
// The window's own scaler: drawing only what changed gives, frame after
// frame, the picture a full redraw by the scaling rule gives, and the
// rectangles it reports hold every pixel that changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "machine/machine.hpp"
#include "picture/colour.hpp"
#include "picture/scaler.hpp"
#include "picture/scaling.hpp"

namespace retrace {
namespace {

constexpr std::uint32_t UNTOUCHED = 0x5A5A5A5Au;

struct Screen {
    std::vector<std::uint8_t> indices = std::vector<std::uint8_t>(SCREEN_BYTES, 0);
    Palette palette{};
    std::uint8_t mask = 0xFF;
    std::vector<Rgb6> entry0 = std::vector<Rgb6>(SCREEN_HEIGHT);
    bool tinted = false;

    bool operator==(const Screen&) const = default;
    ScreenImage image() const { return {indices.data(), &palette, mask, tinted ? entry0.data() : nullptr}; }
    // The screen's pixels, converted one by one.
    std::vector<std::uint32_t> pixels(const PixelFormat& format) const {
        std::vector<std::uint32_t> out(SCREEN_BYTES);
        for (int y = 0; y < SCREEN_HEIGHT; ++y)
            for (int x = 0; x < SCREEN_WIDTH; ++x) {
                const int i = indices[std::size_t(y * SCREEN_WIDTH + x)] & mask;
                const Rgb6 colour = i == 0 && tinted ? entry0[std::size_t(y)] : palette[std::size_t(i)];
                out[std::size_t(y * SCREEN_WIDTH + x)] = pixelOf(colour, format);
            }
        return out;
    }
};

Rgb6 randomColour(std::mt19937& random) {
    return {std::uint8_t(random() % 64), std::uint8_t(random() % 64), std::uint8_t(random() % 64)};
}

// One refresh's changes, of the kinds the game makes: blocks and single
// pixels drawn, sometimes a palette entry or the mask, the timing bar's tint
// of entry 0 over the top rows, or nothing at all.
void change(Screen& s, std::mt19937& random) {
    const int kind = int(random() % 10);
    if (kind == 0) return;
    if (kind == 1) {
        s.palette[random() % 256] = randomColour(random);
        return;
    }
    if (kind == 2) {
        s.tinted = !s.tinted;
        const int rows = int(random() % SCREEN_HEIGHT);
        const Rgb6 tint = randomColour(random);
        for (int y = 0; y < SCREEN_HEIGHT; ++y) s.entry0[std::size_t(y)] = y < rows ? tint : s.palette[0];
        return;
    }
    if (kind == 3 && random() % 4 == 0) {
        s.mask = s.mask == 0xFF ? 0x7F : 0xFF;
        return;
    }
    for (int n = int(random() % 6); n >= 0; --n) {
        const int w = 1 + int(random() % 40), h = 1 + int(random() % 24);
        const int x = int(random() % (SCREEN_WIDTH - w + 1)), y = int(random() % (SCREEN_HEIGHT - h + 1));
        const std::uint8_t index = std::uint8_t(random() % 256);
        const bool solid = random() % 2 == 0;
        for (int yy = y; yy < y + h; ++yy)
            for (int xx = x; xx < x + w; ++xx)
                s.indices[std::size_t(yy * SCREEN_WIDTH + xx)] = solid ? index : std::uint8_t(random() % 256);
    }
}

TEST(PictureScaler, DrawingOnlyTheChangesGivesTheFullPictureEveryFrame) {
    struct Size {
        int width, height;
    };
    const Size sizes[] = {{320, 200}, {640, 480}, {960, 720}, {1440, 1080}, {333, 257}, {200, 150}, {1280, 960}};
    const PixelFormat formats[] = {{16, 8, 0, 0xFF000000u}, {0, 8, 16, 0}};
    std::mt19937 random(7);
    int framesWithChanges = 0, framesSentWhole = 0;
    for (const Size& size : sizes) {
        const PixelFormat& format = formats[std::size_t(&size - sizes) % 2];
        const std::ptrdiff_t pitch = size.width + 5;  // rows with room after them, which no draw may touch
        std::vector<std::uint32_t> buffer(std::size_t(pitch * size.height), UNTOUCHED);
        std::vector<std::uint32_t> expected(buffer.size(), UNTOUCHED);
        PictureScaler scaler;
        scaler.setFormat(format);
        scaler.setSize(size.width, size.height);
        Screen screen;
        for (auto& c : screen.palette) c = randomColour(random);
        for (auto& i : screen.indices) i = std::uint8_t(random() % 8);
        Screen last;
        for (int frame = 0; frame < 60; ++frame) {
            const std::vector<std::uint32_t> before = buffer;
            const std::vector<std::uint32_t> pixels = screen.pixels(format);
            const std::vector<Rect>& rects = scaler.draw(screen.image(), buffer.data(), pitch);
            scalePicture(pixels.data(), size.width, size.height, expected.data(), pitch);
            const std::string where =
                std::to_string(size.width) + "x" + std::to_string(size.height) + " frame " + std::to_string(frame);
            ASSERT_EQ(buffer, expected) << where;
            // Every pixel that changed is in a rectangle drawn.
            std::vector<bool> covered(buffer.size(), false);
            for (const Rect& r : rects) {
                ASSERT_TRUE(r.x >= 0 && r.y >= 0 && r.w > 0 && r.h > 0 && r.x + r.w <= size.width &&
                            r.y + r.h <= size.height)
                    << where;
                for (int y = r.y; y < r.y + r.h; ++y)
                    for (int x = r.x; x < r.x + r.w; ++x) covered[std::size_t(y * pitch + x)] = true;
            }
            for (std::size_t i = 0; i < buffer.size(); ++i) {
                if (buffer[i] != before[i]) {
                    ASSERT_TRUE(covered[i]) << where << ": pixel " << i % pitch << "," << i / pitch;
                }
            }
            if (frame > 0 && screen == last) {
                EXPECT_TRUE(rects.empty()) << where << ": nothing changed, yet sent";
            }
            last = screen;
            if (!rects.empty()) ++framesWithChanges;
            if (rects.size() == 1 && rects[0] == Rect{0, 0, size.width, size.height}) ++framesSentWhole;
            change(screen, random);
        }
        // A new buffer: the whole picture again from what was drawn last.
        std::vector<std::uint32_t> fresh(buffer.size(), UNTOUCHED);
        scaler.invalidate();
        const std::vector<Rect>& all = scaler.redraw(fresh.data(), pitch);
        EXPECT_EQ(all, (std::vector<Rect>{{0, 0, size.width, size.height}}));
        EXPECT_EQ(fresh, buffer);
    }
    // The changes were drawn as changes, not as whole pictures, most of the time.
    EXPECT_LT(framesSentWhole * 2, framesWithChanges) << framesSentWhole << " of " << framesWithChanges;
}

TEST(PictureScaler, AnUnchangedScreenSendsNothingAndOnePixelLittle) {
    PictureScaler scaler;
    scaler.setSize(640, 480);
    std::vector<std::uint32_t> buffer(640 * 480);
    Screen screen;
    screen.palette[5] = {63, 0, 0};
    EXPECT_EQ(scaler.draw(screen.image(), buffer.data(), 640).size(), 1u);  // the first draw: everything
    EXPECT_TRUE(scaler.draw(screen.image(), buffer.data(), 640).empty());
    screen.indices[std::size_t(100 * SCREEN_WIDTH + 160)] = 5;
    // Screen row 100 is picture rows 240..241 (and the blend at 242 with row 101); column 160 is 320..321.
    EXPECT_EQ(scaler.draw(screen.image(), buffer.data(), 640), (std::vector<Rect>{{320, 240, 2, 3}}));
    EXPECT_EQ(buffer[std::size_t(241 * 640 + 321)], pixelOf({63, 0, 0}, PixelFormat{}));
    // A palette write redraws it all.
    screen.palette[9] = {1, 2, 3};
    EXPECT_EQ(scaler.draw(screen.image(), buffer.data(), 640), (std::vector<Rect>{{0, 0, 640, 480}}));
}

}  // namespace
}  // namespace retrace
