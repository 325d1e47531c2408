// SPDX-License-Identifier: GPL-2.0-or-later
// Helpers for the tests of the waves, the march, the score and the shields:
// a game started as a key on the attract screen starts it, colour counts
// over screen boxes, and the march note events heard on the FM chip's ports.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "graphics/raster.hpp"
#include "support/combat_support.hpp"
#include "support/game_fixture.hpp"

namespace retrace::test {

// A machine after the whole start-up and a game start: score 0, three lives,
// wave 1, the head-up display drawn, nothing of the wave laid out yet.
std::unique_ptr<TestGame> startedPlay(MachineConfig config = TestGame::defaultConfig());

// Pixels of `colour` in the box (x1, y1)..(x2, y2), both corners included.
int countColour(const Game& g, int x1, int y1, int x2, int y2, int colour);
// Pixels of either colour of alien i's pair in its 12 × 8 rectangle.
int alienPixels(const Game& g, int i);
// Pixels of `colour` anywhere on the screen.
int countOnScreen(const Game& g, int colour);

// Does the screen show frame `frame` of `store` with its top-left pixel at
// (x, y), pixel for pixel? False for a frame never filled.
bool blockShows(const Game& g, int x, int y, const BlockStore& store, int frame);

// Does the text start at screen column x, row y, each non-blank character
// showing its glyph exactly?
bool textShows(const Game& g, int x, int y, std::string_view text);

// One key-on or key-off of a voice, as the chip receives it.
struct KeyEvent {
    bool on = false;
    int block = 0;
    int fnumber = 0;  // the F-number's ten bits, from the A0h and B0h registers
};
// The key events of `voice` among the recorded writes, in order.
std::vector<KeyEvent> keyEvents(const FmRecorder& recorder, int voice);

}  // namespace retrace::test
