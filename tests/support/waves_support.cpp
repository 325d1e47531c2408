// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/waves_support.hpp"

#include "game/attract.hpp"
#include "graphics/raster.hpp"

namespace retrace::test {

// Brings a game into play and reads back what it shows and sounds. The screen checks rest on
// readPixel and leave the game as it was: the counts are boxes handed to countColour, and a text
// is a row of block comparisons. The key events come from recorded chip writes instead.
std::unique_ptr<TestGame> startedPlay(MachineConfig config) {
    auto t = startedGame(config);
    startGame(t->game);
    return t;
}

int countColour(const Game& g, int x1, int y1, int x2, int y2, int colour) {
    int n = 0;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) n += readPixel(g.machine, std::int16_t(x), std::int16_t(y)) == colour;
    return n;
}

int alienPixels(const Game& g, int i) {
    const int x = g.s.alienX[i], y = g.s.alienY[i];
    // Alien 3 owns colours 5 and 6, so other colours in its rectangle are not counted.
    return countColour(g, x, y, x + 11, y + 7, 2 * i - 1) + countColour(g, x, y, x + 11, y + 7, 2 * i);
}

int countOnScreen(const Game& g, int colour) {
    return countColour(g, 0, 0, SCREEN_WIDTH - 1, SCREEN_HEIGHT - 1, colour);
}

bool blockShows(const Game& g, int x, int y, const BlockStore& store, int frame) {
    const auto f = std::int16_t(frame);
    const int w = blockWidth(store, f), h = blockHeight(store, f);
    // Without this an empty frame would compare no pixels and pass.
    if (w == 0 || h == 0) return false;
    // Pixels start four bytes into the frame's slot, one byte each, rows packed without padding.
    const auto* pixels = reinterpret_cast<const std::uint8_t*>(store.storeWords.data() +
                                                               std::size_t(frame) * std::size_t(store.slotWords)) +
                         4;
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col)
            if (readPixel(g.machine, std::int16_t(x + col), std::int16_t(y + row)) != pixels[row * w + col])
                return false;
    return true;
}

bool textShows(const Game& g, int x, int y, std::string_view text) {
    // Glyph frames start at '0' (48), so 'A' (65) is frame 17. A blank would give a negative frame
    // and is skipped, its cell unchecked.
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] != ' ' && !blockShows(g, x + 8 * int(i), y, g.sprites.fontGlyphs, text[i] - 48)) return false;
    return true;
}

std::vector<KeyEvent> keyEvents(const FmRecorder& recorder, int voice) {
    std::vector<KeyEvent> events;
    int low = 0;
    for (const FmRecorder::Write& w : recorder.writes) {
        // The low eight bits arrive in a separate write, so they are kept until the next B0h write
        // completes the number. Value 31h after a low byte of 98h means key on, block 4, F-number
        // 198h (408).
        if (w.reg == 0xA0 + voice - 1) low = w.value;
        if (w.reg != 0xB0 + voice - 1) continue;
        KeyEvent e;
        e.on = (w.value & 0x20) != 0;
        e.block = (w.value >> 2) & 7;
        e.fnumber = ((w.value & 3) << 8) | low;
        events.push_back(e);
    }
    return events;
}

}  // namespace retrace::test
