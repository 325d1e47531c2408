// SPDX-License-Identifier: GPL-2.0-or-later
// The tuning values of the game: geometry, limits, the fixed colour indices
// and the synthesizer's voice numbers. Filled once at start-up, in the order
// listed, and only read afterwards.
#pragma once

#include <cstdint>

namespace retrace {

struct GameConstants {
    std::int16_t FLAG_TRUE = 0;
    std::int16_t FLAG_FALSE = 0;
    std::int16_t PLAYFIELD_WIDTH = 0;
    std::int16_t PLAYFIELD_LEFT = 0;
    std::int16_t CANNON_WIDTH = 0;
    std::int16_t CANNON_HEIGHT = 0;
    std::int16_t CANNON_MIN_X = 0;
    std::int16_t CANNON_MAX_X = 0;
    std::int16_t SHOT_LENGTH = 0;
    std::int16_t SHOT_SPEED = 0;
    std::int16_t ALIEN_WIDTH = 0;
    std::int16_t ALIEN_HEIGHT = 0;
    std::int16_t BOMB_HEIGHT = 0;
    std::int16_t ALIEN_DESCENT = 0;
    std::int16_t ALIEN_EXPLOSION_TICKS = 0;
    std::int16_t SHIP_WIDTH = 0;
    std::int16_t SHIP_HEIGHT = 0;
    std::int16_t SHIP_Y = 0;
    std::int16_t SHIELD_TOP = 0;
    std::int16_t SHIELD_WIDTH = 0;
    std::int16_t SHIELD_HEIGHT = 0;

    std::int16_t COLOR_CANNON = 0;
    std::int16_t COLOR_SHOT = 0;
    std::int16_t COLOR_BOMB = 0;
    std::int16_t COLOR_CANNON_WRECK = 0;
    std::int16_t COLOR_SHIELD = 0;
    std::int16_t COLOR_TEXT = 0;
    std::int16_t COLOR_ALIEN_BLAST = 0;
    std::int16_t COLOR_ALIEN_BLAST_LOW = 0;
    std::int16_t COLOR_GROUND = 0;
    std::int16_t COLOR_SHIP = 0;
    std::int16_t COLOR_BACKGROUND = 0;

    std::int16_t VOICE_MARCH = 0;
    std::int16_t VOICE_SHOT = 0;
    std::int16_t VOICE_ALIEN_HIT = 0;
    std::int16_t VOICE_SHIP = 0;
    std::int16_t VOICE_CANNON_HIT = 0;
};

// Names that are not tuning values: they never change.
constexpr std::int16_t COLOR_BLACK = 0;
// The ground line: the screen's last row, under the playfield.
constexpr std::int16_t GROUND_ROW = 199;
constexpr std::int16_t SHIFT_RIGHT = 1;
constexpr std::int16_t SHIFT_CTRL = 4;
constexpr std::int16_t SHIFT_ALT = 8;

// Fills the geometry in its order, then the eleven colour indices 255 down to 245.
void fillGeometryAndColours(GameConstants& k);
// Sets the five voice numbers (start-up does it after the random tables).
void fillVoices(GameConstants& k);

}  // namespace retrace
