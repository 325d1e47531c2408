// SPDX-License-Identifier: GPL-2.0-or-later
#include "graphics/display.hpp"

#include "game/game.hpp"

namespace retrace {

void setDisplayMode(Game& g) { g.machine.setDisplayMode(); }

void setPaletteEntry(Game& g, std::int16_t index, std::int16_t red, std::int16_t green, std::int16_t blue) {
    Machine& m = g.machine;
    m.outPort(PORT_DAC_PIXEL_MASK, 0xFF);
    // The DAC takes the three data writes after this as the levels of this one entry and tells
    // them apart by order alone, so red, green and blue must follow in that order.
    m.outPort(PORT_DAC_WRITE_INDEX, std::uint8_t(index));
    m.outPort(PORT_DAC_DATA, std::uint8_t(red));
    m.outPort(PORT_DAC_DATA, std::uint8_t(green));
    m.outPort(PORT_DAC_DATA, std::uint8_t(blue));
}

void programColourPlan(Game& g) {
    const GameConstants& k = g.k;
    struct Entry {
        std::int16_t index, r, gr, b;
    };
    // Levels run from 0 to 63. Things of the same colour still have entries of their own, because
    // the game tells what a pixel belongs to by its index, as strayColumn does with COLOR_SHIP.
    const Entry plan[] = {
        {k.COLOR_CANNON, 0, 63, 0},        {k.COLOR_SHOT, 63, 63, 63},          {k.COLOR_BOMB, 63, 63, 63},
        {k.COLOR_CANNON_WRECK, 0, 63, 0},  {k.COLOR_SHIELD, 0, 63, 0},          {k.COLOR_TEXT, 63, 63, 63},
        {k.COLOR_ALIEN_BLAST, 63, 63, 63}, {k.COLOR_ALIEN_BLAST_LOW, 0, 63, 0}, {k.COLOR_GROUND, 0, 63, 0},
        {k.COLOR_SHIP, 63, 0, 0},          {k.COLOR_BACKGROUND, 14, 14, 14},
    };
    for (const Entry& e : plan) setPaletteEntry(g, e.index, e.r, e.gr, e.b);
}

void waitRetrace(Game& g) { g.machine.waitRetrace(); }

void waitRetraceAt(Game& g, ProgramPoint point) {
    g.position = point;
    g.machine.waitRetrace();
    g.position = ProgramPoint::Running;
}

// TIMING_BAR_COLOR: red 32, green 16, blue 16.
void showTimingBar(Game& g) {
    // Only the palette changes, no pixel: the margins that clearScreen leaves black take the tint
    // while the tick's work runs.
    if (g.s.timingBarOn) setPaletteEntry(g, COLOR_BLACK, 32, 16, 16);
}

void hideTimingBar(Game& g) {
    if (g.s.timingBarOn) setPaletteEntry(g, COLOR_BLACK, 0, 0, 0);
}

}  // namespace retrace
