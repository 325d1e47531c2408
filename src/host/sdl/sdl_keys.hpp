// SPDX-License-Identifier: GPL-2.0-or-later
// The PC keyboard as SDL reports it, through the key table (port/key_table.hpp):
// which key the BIOS would put into its buffer, and which shift-state bits
// a held key stands for.
#pragma once

#include <SDL.h>

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>

#include "host/sdl/bindings.hpp"
#include "machine/keyboard.hpp"

namespace retrace {

// The key's name as the settings and the key table write it ("Left", "A", "comma").
std::string sdlKeyName(SDL_Keycode key);

// The BIOS key code that a key typed with the given modifiers puts into the
// buffer, or nothing for a key that gives none (the shift-type keys, keys
// the PC keyboard lacks). Characters follow the US layout from the keycode
// and the Shift and Caps Lock state; Ctrl and Alt, which steer the cannon,
// do not change them. Extended keys (arrows, F1–F10, the editing block, the
// keypad without Num Lock) give code 0 and their scan code.
std::optional<KeyCode> keyCodeForSdlKey(SDL_Keycode key, Uint16 mod);

// The shift-state bits the key stands for while held: the original keys
// their own (1 right Shift, 2 left Shift, 4 either Ctrl, 8 either Alt), and
// the keys bound to moving and firing theirs.
std::uint8_t shiftBitsForSdlKey(SDL_Keycode key, const Bindings& bindings);

// The keys held down, by SDL scancode.
using HeldKeys = std::bitset<SDL_NUM_SCANCODES>;

}  // namespace retrace
