// SPDX-License-Identifier: GPL-2.0-or-later
#include "game/constants.hpp"
#include <initializer_list>

namespace retrace {

// Gives the zero-initialised GameConstants their values, in two independent steps. Some are
// derived from fields set just before, so the order of the assignments matters.
void fillGeometryAndColours(GameConstants& k) {
    k.FLAG_TRUE = -1;
    k.FLAG_FALSE = static_cast<std::int16_t>(~k.FLAG_TRUE);
    k.PLAYFIELD_WIDTH = 256;
    k.PLAYFIELD_LEFT = 32;
    k.CANNON_WIDTH = 15;
    k.CANNON_HEIGHT = 8;
    k.CANNON_MIN_X = 50;
    // 270 − 15 = 255, so the cannon's rightmost column is at most 269.
    k.CANNON_MAX_X = static_cast<std::int16_t>(270 - k.CANNON_WIDTH);
    k.SHOT_LENGTH = 3;
    k.SHOT_SPEED = 3;
    k.ALIEN_WIDTH = 12;
    k.ALIEN_HEIGHT = 8;
    k.BOMB_HEIGHT = 5;
    k.ALIEN_DESCENT = 7;
    k.ALIEN_EXPLOSION_TICKS = 15;
    k.SHIP_WIDTH = 16;
    k.SHIP_HEIGHT = 7;
    k.SHIP_Y = 28;
    k.SHIELD_TOP = 156;
    k.SHIELD_WIDTH = 24;
    k.SHIELD_HEIGHT = 16;

    // One index lower for each name, from the cannon's 255 down to the background's 245.
    std::int16_t index = 255;
    // The list order is the numbering: COLOR_SHIELD, fifth, gets 251. The game recognises what a
    // shot or bomb meets by these indices, so they must stay distinct and above the aliens'
    // 1..110.
    for (std::int16_t* colour :
         {&k.COLOR_CANNON, &k.COLOR_SHOT, &k.COLOR_BOMB, &k.COLOR_CANNON_WRECK, &k.COLOR_SHIELD, &k.COLOR_TEXT,
          &k.COLOR_ALIEN_BLAST, &k.COLOR_ALIEN_BLAST_LOW, &k.COLOR_GROUND, &k.COLOR_SHIP, &k.COLOR_BACKGROUND})
        *colour = index--;
}

void fillVoices(GameConstants& k) {
    k.VOICE_MARCH = 1;
    k.VOICE_SHOT = 2;
    k.VOICE_ALIEN_HIT = 3;
    k.VOICE_SHIP = 4;
    k.VOICE_CANNON_HIT = 5;
}

}  // namespace retrace
