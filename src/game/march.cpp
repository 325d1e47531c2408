// SPDX-License-Identifier: GPL-2.0-or-later
#include "game/march.hpp"

#include <algorithm>
#include <string_view>

#include "game/arith.hpp"
#include "game/cannon.hpp"
#include "game/game.hpp"
#include "graphics/raster.hpp"
#include "sound/effects.hpp"

namespace retrace {

namespace {

// Note lengths for 1..11 aliens left, one hexadecimal digit each.
constexpr std::string_view NOTE_LENGTHS = "6778899AABB";
// With this many aliens left or fewer a note is not silenced: the notes join.
constexpr std::int16_t JOINED_NOTES_ALIENS = 11;

// Alien i in the current frame, with the image of its height band: upper
// for y below the shields' top less an alien's height (148), split for y 148
// to 155, lower from the shields' top (156) down.
void drawAlien(Game& g, int i) {
    const GameConstants& k = g.k;
    const GameState& s = g.s;
    const std::int16_t x = s.alienX[i], y = s.alienY[i];
    const auto frame = alienImageFrame(i, s.marchFrame);
    if (y < k.SHIELD_TOP - k.ALIEN_HEIGHT) putBlock(g.machine, x, y, g.sprites.alienImages, frame);
    else if (y < k.SHIELD_TOP) putBlock(g.machine, x, y, g.sprites.alienImages, std::int16_t(frame + 1));
    else putBlock(g.machine, x, y, g.sprites.alienLowImages, frame);
}

// An alien stepped onto the cannon's row: the cannon is lost and with it the game.
void land(Game& g) {
    const GameConstants& k = g.k;
    GameState& s = g.s;
    s.lives = 1;
    eraseCannon(g);
    s.cannonHit = k.FLAG_TRUE;
    s.cannonHitTicks = 0;
}

}  // namespace

bool belowLandingLine(const GameConstants& k, const GameState& s, std::int16_t y) {
    return y > s.cannonY - k.ALIEN_HEIGHT;
}

void marchStep(Game& g) {
    const GameConstants& k = g.k;
    GameState& s = g.s;
    if (!nextLivingAlien(s)) return;
    const int i = s.marchIndex;
    fillBox(g.machine, s.alienX[i], s.alienY[i], w16(s.alienX[i] + k.ALIEN_WIDTH - 1),
            w16(s.alienY[i] + k.ALIEN_HEIGHT - 1), k.COLOR_BACKGROUND);
    if (s.marchState == MARCH_STEPPING_DOWN) {
        s.alienY[i] = w16(s.alienY[i] + k.ALIEN_DESCENT);
        if (belowLandingLine(k, s, s.alienY[i])) land(g);
    } else {
        s.alienX[i] = w16(s.alienX[i] + s.marchStepX);
        // Only the moved alien's own x is tested, so a thinned formation
        // travels further before it turns.
        if (reachesMarchEdge(k, s.alienX[i])) s.marchState = MARCH_EDGE_REACHED;
    }
    drawAlien(g, i);
}

bool formationLanded(const Game& g) {
    const GameState& s = g.s;
    // While the cannon is lost the march stands, so marchIndex still names
    // the alien that landed, and its y stays even if the shot destroys it.
    return s.marchIndex >= 1 && s.marchIndex <= ALIEN_COUNT && belowLandingLine(g.k, s, s.alienY[s.marchIndex]);
}

void marchCadence(Game& g) {
    const GameConstants& k = g.k;
    GameState& s = g.s;
    s.marchNoteTimer = w16(s.marchNoteTimer - 1);
    if (s.marchNoteTimer != 0) return;
    if (s.marchNoteOn) {
        if (s.aliensLeft > JOINED_NOTES_ALIENS) g.fm.noteOff(k.VOICE_MARCH);
        s.marchNoteTimer = std::max<std::int16_t>(w16(s.aliensLeft - s.marchNoteTicks), 1);
    } else {
        if (s.aliensLeft > 0 && !s.cannonHit && !s.waveClearing) playMarchNote(g);
        s.marchNoteTimer = s.marchNoteTicks;
    }
    s.marchNoteOn = std::int16_t(~s.marchNoteOn);
}

std::int16_t marchNoteLength(std::int16_t aliensLeft) {
    if (aliensLeft > int(NOTE_LENGTHS.size())) return FULL_NOTE_TICKS;
    // The table starts at one alien; the march never asks below that.
    const char digit = NOTE_LENGTHS[std::size_t(std::max<int>(aliensLeft, 1) - 1)];
    return std::int16_t(digit <= '9' ? digit - '0' : digit - 'A' + 10);
}

}  // namespace retrace
