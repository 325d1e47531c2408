// SPDX-License-Identifier: GPL-2.0-or-later
// The port's own text over the window's picture: the font and its line
// breaks, the panel it is drawn on, and the overlay that lays the panels
// over our own scaler's pixels, keeps them there as the picture under them
// changes and paints the picture again where one goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "machine/machine.hpp"
#include "picture/colour.hpp"
#include "picture/osd_text.hpp"
#include "picture/overlay.hpp"
#include "picture/panels.hpp"
#include "picture/scaler.hpp"

namespace retrace {
namespace {

std::string utf8(const std::u32string& text) {
    std::string out;
    for (char32_t c : text) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

TEST(OsdText, EveryCharacterOfTheTextsHasAGlyphOfItsOwn) {
    // Every printable ASCII character and the signs the texts use are drawn,
    // each differently (but the space); anything else shows as "?".
    std::u32string all;
    for (char32_t c = 0x21; c < 0x7F; ++c) all += c;
    all += U"\u2014\u00B7\u2190\u2192\u2191\u2193\u2026\u00D7";
    std::set<std::vector<std::uint8_t>> seen;
    for (char32_t c : all) {
        const Glyph& g = glyphFor(c);
        EXPECT_EQ(g.code, c) << utf8(std::u32string(1, c));
        std::vector<std::uint8_t> rows(g.rows, g.rows + GLYPH_HEIGHT);
        EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](std::uint8_t r) { return r != 0; }));
        EXPECT_TRUE(std::all_of(rows.begin(), rows.end(), [](std::uint8_t r) { return r < 32; }));  // 5 wide
        EXPECT_TRUE(seen.insert(rows).second) << utf8(std::u32string(1, c)) << " looks like another glyph";
    }
    EXPECT_EQ(glyphFor(U'\u00E9').code, U'?');
    EXPECT_EQ(decodeUtf8("a\xC3\xA9\xE2\x80\x94\xFF"), U"a\u00E9\u2014?");
    EXPECT_EQ(decodeUtf8("\xE2\x80"), U"??");  // cut short
}

TEST(OsdText, LinesBreakBetweenItemsThenAtSpacesThenInsideWords) {
    struct Case {
        std::string text;
        int columns;
        std::vector<std::u32string> lines;
    };
    const std::vector<Case> cases = {
        {"Volume 60 %", 40, {U"Volume 60 %"}},
        {"Any key: play \u00B7 Ctrl/\u2190: left \u00B7 Esc: quit",
         30,
         {U"Any key: play \u00B7 Ctrl/\u2190: left", U"Esc: quit"}},
        {"Any key: play \u00B7 Ctrl/\u2190: left \u00B7 Esc: quit",
         16,
         {U"Any key: play", U"Ctrl/\u2190: left", U"Esc: quit"}},
        {"Press Esc again to quit", 10, {U"Press Esc", U"again to", U"quit"}},
        {"Screenshot saved: ~/Pictures/retrace/retrace-1.png",
         20,
         {U"Screenshot saved:", U"~/Pictures/retrace/r", U"etrace-1.png"}},
        {"one\n two \nthree", 40, {U"one", U"two", U"three"}},
    };
    for (const Case& c : cases) EXPECT_EQ(breakLines(c.text, c.columns), c.lines) << c.text << " in " << c.columns;
    for (const auto& line : breakLines(std::string(200, 'x') + " y", 7)) EXPECT_LE(line.size(), 7u);
}

TEST(OsdText, APanelIsTheTextCentredOnItsGroundAtAWholeScale) {
    const std::vector<std::u32string> lines = {U"I", U"III"};
    for (int scale : {1, 3}) {
        const Bitmap b = drawPanel(lines, scale);
        ASSERT_EQ(b.width, (3 * CELL_WIDTH - 1 + 2 * PANEL_PADDING) * scale);
        ASSERT_EQ(b.height, (2 * LINE_HEIGHT - 2 + 2 * PANEL_PADDING) * scale);
        // Every pixel is the text or the ground, in whole blocks of the scale.
        for (int y = 0; y < b.height; ++y)
            for (int x = 0; x < b.width; ++x) {
                const std::uint32_t p = b.at(x, y);
                ASSERT_TRUE(p == PANEL_TEXT || p == PANEL_GROUND) << x << "," << y;
                ASSERT_EQ(p, b.at(x / scale * scale, y / scale * scale)) << x << "," << y;
            }
        // The one "I" of the first line stands in the middle cell: its top bar
        // (.###.) from the middle cell's second column to its fourth.
        const int top = PANEL_PADDING * scale, middle = (PANEL_PADDING + CELL_WIDTH) * scale;
        EXPECT_EQ(b.at(middle, top), PANEL_GROUND);
        EXPECT_EQ(b.at(middle + scale, top), PANEL_TEXT);
        EXPECT_EQ(b.at(middle + 3 * scale, top), PANEL_TEXT);
        EXPECT_EQ(b.at(middle + 4 * scale, top), PANEL_GROUND);
        EXPECT_EQ(b.at(PANEL_PADDING * scale + scale, top), PANEL_GROUND);  // no "I" in the first cell
    }
    EXPECT_EQ(textScaleFor(240), 1);
    EXPECT_EQ(textScaleFor(480), 2);
    EXPECT_EQ(textScaleFor(720), 2);
    EXPECT_EQ(textScaleFor(960), 3);
    EXPECT_EQ(textScaleFor(2160), 4);
}

// Where each panel goes on a picture: the best score at the top right,
// "REC" at the top left, why the game stands still in the middle, a
// message at the foot above the key help; laid again only when it changes.
TEST(PanelLayout, EachPanelHasItsPlaceOnThePicture) {
    const Rect picture{100, 20, 640, 480};
    PanelTexts texts;
    texts[PANEL_BEST] = {"Best 1230", 255};
    texts[PANEL_RECORDING] = {"REC", 255};
    texts[PANEL_HELP] = {"Any key: play \u00B7 Esc: quit", 128};
    texts[PANEL_MESSAGE] = {"Volume 60 %", 255};
    texts[PANEL_STATE] = {"Paused", 255};
    PanelLayout layout;
    EXPECT_TRUE(layout.lay(texts, picture));
    const auto& p = layout.panels();
    const int margin = 2 * textScaleFor(picture.h);
    EXPECT_EQ(p[PANEL_BEST].where.x + p[PANEL_BEST].where.w, picture.x + picture.w - margin);
    EXPECT_EQ(p[PANEL_BEST].where.y, picture.y + margin);
    EXPECT_EQ(p[PANEL_RECORDING].where.x, picture.x + margin);
    EXPECT_EQ(p[PANEL_STATE].where.y + p[PANEL_STATE].where.h / 2, picture.y + picture.h / 2);
    EXPECT_EQ(p[PANEL_HELP].where.y + p[PANEL_HELP].where.h, picture.y + picture.h - margin);
    EXPECT_EQ(p[PANEL_MESSAGE].where.y + p[PANEL_MESSAGE].where.h, p[PANEL_HELP].where.y - margin);
    EXPECT_EQ(p[PANEL_HELP].opacity, 128);
    for (const LaidPanel& panel : p) EXPECT_EQ(intersection(panel.where, picture), panel.where);

    const auto bitmap = p[PANEL_MESSAGE].bitmap;
    EXPECT_FALSE(layout.lay(texts, picture)) << "nothing changed";
    texts[PANEL_HELP] = {};
    EXPECT_TRUE(layout.lay(texts, picture));
    EXPECT_EQ(p[PANEL_HELP].opacity, 0);
    EXPECT_EQ(p[PANEL_MESSAGE].where.y + p[PANEL_MESSAGE].where.h, picture.y + picture.h - margin)
        << "without the help the message goes to the foot";
    EXPECT_EQ(p[PANEL_MESSAGE].bitmap, bitmap) << "the same text is not drawn again";
}

// A picture drawn by the scaler into a buffer, with the panels laid over it.
class OverlayTest : public ::testing::Test {
protected:
    static constexpr int W = 640, H = 400;
    OverlayTest() : buffer(std::size_t(W) * H, 0), indices(SCREEN_BYTES, 0) {
        for (int i = 0; i < 256; ++i) palette[std::size_t(i)] = {std::uint8_t(i % 64), std::uint8_t(i / 4 % 64), 7};
        std::mt19937 random(5);
        for (auto& v : indices) v = std::uint8_t(random());
        scaler.setFormat(format);
        scaler.setSize(W, H);
        overlay.setFormat(format);
    }
    // Draws what changed and lays the panels over it; the rectangles sent.
    // `all`: the picture is drawn anew, as on a new surface; `told`: the
    // overlay is told so.
    std::vector<Rect> frame(bool all = false, bool told = false) {
        if (all) scaler.invalidate();
        const std::vector<Rect> drawn = scaler.draw({indices.data(), &palette, 0xFF, nullptr}, buffer.data(), W);
        std::vector<Rect> sent = drawn;
        const std::vector<Rect>& more =
            overlay.compose(panels, scaler, {0, 0, W, H}, buffer.data(), W, drawn, all || told);
        sent.insert(sent.end(), more.begin(), more.end());
        return sent;
    }
    void show(PanelSlot slot, const std::string& text, int x, int y, int opacity) {
        auto bitmap = std::make_shared<const Bitmap>(drawPanel(breakLines(text, 40), 2));
        panels[slot] = {bitmap, text, 2, 40, {x, y, bitmap->width, bitmap->height}, opacity};
    }
    void hide(PanelSlot slot) { panels[slot] = {}; }
    // The picture alone, drawn anew.
    std::vector<std::uint32_t> plain() {
        PictureScaler fresh;
        fresh.setFormat(format);
        fresh.setSize(W, H);
        std::vector<std::uint32_t> out(buffer.size(), 0);
        fresh.draw({indices.data(), &palette, 0xFF, nullptr}, out.data(), W);
        return out;
    }
    static std::uint32_t blended(std::uint32_t panel, std::uint32_t under, int opacity) {
        const int a = int(panel >> 24) * opacity;
        auto mix = [a](int s, int d) {
            return std::uint32_t((s * a + d * (255 * 255 - a) + 255 * 255 / 2) / (255 * 255));
        };
        return 0xFF000000u | mix(int(panel >> 16 & 0xFF), int(under >> 16 & 0xFF)) << 16 |
               mix(int(panel >> 8 & 0xFF), int(under >> 8 & 0xFF)) << 8 | mix(int(panel & 0xFF), int(under & 0xFF));
    }
    // Every pixel is the picture with the panels shown laid over it in their order.
    void expectPictureWithPanels() {
        std::vector<std::uint32_t> want = plain();
        for (const LaidPanel& p : panels) {
            if (!p.bitmap || p.opacity <= 0) continue;
            const Rect r = intersection(p.where, {0, 0, W, H});
            for (int y = r.y; y < r.y + r.h; ++y)
                for (int x = r.x; x < r.x + r.w; ++x) {
                    std::uint32_t& w = want[std::size_t(y) * W + std::size_t(x)];
                    w = blended(p.bitmap->at(x - p.where.x, y - p.where.y), w, p.opacity);
                }
        }
        int wrong = 0;
        for (std::size_t i = 0; i < buffer.size(); ++i)
            if (buffer[i] != want[i] && wrong++ < 3) ADD_FAILURE() << "pixel " << i % W << "," << i / W;
        EXPECT_EQ(wrong, 0);
    }
    static bool covered(const std::vector<Rect>& rects, const Rect& r) {
        for (const Rect& s : rects)
            if (intersection(s, r) == r) return true;
        return false;
    }

    PixelFormat format{16, 8, 0, 0xFF000000u};
    std::vector<std::uint32_t> buffer;
    std::vector<std::uint8_t> indices;
    Palette palette{};
    PictureScaler scaler;
    Overlay overlay;
    std::array<LaidPanel, PANEL_COUNT> panels;
};

TEST_F(OverlayTest, LiesOverThePictureAsItChangesAndPaintsItAgainWhereItGoes) {
    frame(true);
    show(PANEL_STATE, "Paused \u2014 P to go on", 100, 150, 255);
    const Rect where = panels[PANEL_STATE].where;
    std::vector<Rect> sent = frame();
    EXPECT_TRUE(covered(sent, where));
    expectPictureWithPanels();

    // The picture changes under the panel and around it: the panel stays on top.
    for (int y = 0; y < SCREEN_HEIGHT; y += 3) indices[std::size_t(y) * SCREEN_WIDTH + 60] ^= 0x55;
    sent = frame();
    expectPictureWithPanels();
    EXPECT_FALSE(covered(sent, where)) << "an unchanged panel is sent again only where the picture changed";

    // Fading: the same panel, less opaque, over the picture that was under it.
    panels[PANEL_STATE].opacity = 100;
    sent = frame();
    EXPECT_TRUE(covered(sent, where));
    expectPictureWithPanels();

    // Moved, partly off the picture: clipped, and the old place shows the picture again.
    panels[PANEL_STATE].where.x = W - 50;
    panels[PANEL_STATE].where.y = H - 20;
    panels[PANEL_STATE].opacity = 255;
    sent = frame();
    EXPECT_TRUE(covered(sent, where));
    expectPictureWithPanels();

    // A whole redraw (a new surface) keeps it; hidden, the picture is whole again.
    frame(true);
    expectPictureWithPanels();
    hide(PANEL_STATE);
    sent = frame();
    EXPECT_TRUE(covered(sent, {W - 50, H - 20, 50, 20}));
    expectPictureWithPanels();
    EXPECT_TRUE(frame().empty()) << "nothing changed, nothing is sent";
}

// Two panels over each other: each lies over the other in its order, and
// when one goes the other is whole again.
TEST_F(OverlayTest, PanelsOverEachOtherComposeInTheirOrder) {
    frame(true);
    show(PANEL_HELP, "Any key: play \u00B7 Esc: quit", 100, 150, 200);
    show(PANEL_MESSAGE, "Volume 60 %", 160, 170, 255);
    frame();
    expectPictureWithPanels();
    for (int y = 0; y < SCREEN_HEIGHT; ++y) indices[std::size_t(y) * SCREEN_WIDTH + 120] ^= 0x33;
    frame();
    expectPictureWithPanels();
    hide(PANEL_HELP);
    frame();
    expectPictureWithPanels();
    hide(PANEL_MESSAGE);
    frame();
    expectPictureWithPanels();
}

// Told that the buffer was drawn anew (an expose, the focus back) when
// only what changed was, in the frame in which the panels go or move: what
// they covered is painted again all the same, and nothing of them is left.
TEST_F(OverlayTest, APanelLeavesNothingBehindWhenAWholeRedrawComesAsItGoes) {
    frame(true);
    show(PANEL_STATE, "Paused \u2014 click the window to go on", 100, 150, 255);
    show(PANEL_RECORDING, "REC", 10, 10, 255);
    frame();
    indices[0] ^= 1;
    hide(PANEL_STATE);
    panels[PANEL_RECORDING].where.x = 30;
    frame(false, true);
    expectPictureWithPanels();
    hide(PANEL_RECORDING);
    frame();
    expectPictureWithPanels();
}

}  // namespace
}  // namespace retrace
