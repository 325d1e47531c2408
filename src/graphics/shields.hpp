// SPDX-License-Identifier: GPL-2.0-or-later
// The four shields: COLOR_SHIELD pixels put from the shield image, eroded by
// random splashes of background where bombs and shots strike.
#pragma once

#include <cstdint>

namespace retrace {

struct Game;

// Left screen column of shield s (0..3), worked out from the cannon's range.
std::int16_t shieldColumn(const Game& g, int s);
// Start-up: splashDx[k] then splashDy[k], for k = 0..255.
void fillSplashTables(Game& g);
// The four shields put whole, or (FLAG_FALSE) their boxes erased.
void drawShields(Game& g, std::int16_t show);
// Where a game's splashes begin: 200 r rounded, 0..200 (r from randomUnit).
std::int16_t splashCursorStart(float r);
// A random splash of background around the point of impact (x, y).
void erodeShield(Game& g, std::int16_t x, std::int16_t y);

}  // namespace retrace
