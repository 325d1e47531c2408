// SPDX-License-Identifier: GPL-2.0-or-later
#include "sound/effects.hpp"

#include "game/arith.hpp"
#include "game/game.hpp"
#include "input/input.hpp"

namespace retrace {

void setVoiceLevels(Game& g) {
    const GameConstants& k = g.k;
    g.fm.setModulatorLevel(k.VOICE_MARCH, 40);
    g.fm.setModulatorLevel(k.VOICE_SHOT, 45);
    g.fm.setCarrierLevel(k.VOICE_SHOT, 45);
    g.fm.setModulatorLevel(k.VOICE_ALIEN_HIT, 20);
    g.fm.setCarrierLevel(k.VOICE_ALIEN_HIT, 53);
    g.fm.setCarrierLevel(k.VOICE_SHIP, 55);
    g.fm.setModulatorLevel(k.VOICE_CANNON_HIT, 63);
}

// The sum stays in long double so that it is rounded once: r = 0.5 gives 383.5, which becomes 384.
std::int16_t randomPitch(Game& g) { return roundEven(256.0L + 255.0L * (long double)randomUnit(g)); }

void playMarchNote(Game& g) {
    // The mask keeps the index inside the four notes; the index moves on after the note, 3 going
    // back to 0.
    g.fm.noteOn(g.k.VOICE_MARCH, 1, g.s.marchNotes[std::size_t(g.s.marchNoteIndex & 3)]);
    g.s.marchNoteIndex = std::int16_t((g.s.marchNoteIndex + 1) & 3);
}

void stepShotSound(Game& g) {
    // Counted down before the test: from 10, nine calls sound and the tenth reaches 0. A call at 0
    // would give −1 and sound again.
    g.s.shotSoundTimer = w16(g.s.shotSoundTimer - 1);
    if (g.s.shotSoundTimer == 0) {
        g.fm.noteOff(g.k.VOICE_SHOT);
        g.s.shotSoundOn = g.k.FLAG_FALSE;
    } else {
        g.fm.noteOn(g.k.VOICE_SHOT, 5, randomPitch(g));
    }
}

// t = 9 gives 1000; from t = 10 (1040) the F-number outgrows its ten bits.
void playAlienExplosion(Game& g, std::int16_t t) { g.fm.noteOn(g.k.VOICE_ALIEN_HIT, 6, w16(640 + 40 * t)); }

namespace {

constexpr int SHIP_FLIGHT_STEP = 15;
constexpr int SHIP_POINTS_STEP = 4;

}  // namespace

void playShipFlight(Game& g) {
    g.s.shipNote = w16(g.s.shipNote - SHIP_FLIGHT_STEP);
    // From 514 the notes fall to 439; the next, 424, becomes 514 again.
    if (g.s.shipNote < SHIP_WARBLE_BOTTOM) g.s.shipNote = SHIP_WARBLE_TOP;
    g.fm.noteOn(g.k.VOICE_SHIP, 5, g.s.shipNote);
}

void playShipPoints(Game& g) {
    // Carries on from the note the flight left, as both warbles share shipNote.
    g.s.shipNote = w16(g.s.shipNote + SHIP_POINTS_STEP);
    if (g.s.shipNote > SHIP_WARBLE_TOP) g.s.shipNote = SHIP_WARBLE_BOTTOM;
    g.fm.noteOn(g.k.VOICE_SHIP, 4, g.s.shipNote);
}

// Leaves the voice keyed on: only the shot's effect ends itself.
void playCannonHit(Game& g) { g.fm.noteOn(g.k.VOICE_CANNON_HIT, 1, randomPitch(g)); }

}  // namespace retrace
