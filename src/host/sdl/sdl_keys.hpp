// SPDX-License-Identifier: GPL-2.0-or-later
// The PC keyboard as SDL reports it: which keys the BIOS would put into its
// buffer, and the shift-state byte of the keys held down.
#pragma once

#include <SDL.h>

#include <bitset>
#include <cstdint>
#include <optional>

#include "machine/keyboard.hpp"

namespace retrace {

// The BIOS key code that a key typed with the given modifiers puts into the
// buffer, or nothing for a key that gives none (the shift-type keys, keys
// the PC keyboard lacks). Characters follow the US layout from the keycode
// and the Shift and Caps Lock state; Ctrl and Alt, which steer the cannon,
// do not change them. Extended keys (arrows, F1–F10, the editing block, the
// keypad without Num Lock) give code 0 and their scan code.
std::optional<KeyCode> keyCodeForSdlKey(SDL_Keycode key, Uint16 mod);

// The keys held down, by SDL scancode.
using HeldKeys = std::bitset<SDL_NUM_SCANCODES>;

// The shift-state byte for the held keys: 1 right Shift, 2 left Shift,
// 4 either Ctrl, 8 either Alt. Other keys stand for these only through the
// bindings (bindings.hpp).
std::uint8_t shiftStateForKeys(const HeldKeys& held);

}  // namespace retrace
