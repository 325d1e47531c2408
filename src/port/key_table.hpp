// SPDX-License-Identifier: GPL-2.0-or-later
// The keys of a PC keyboard, one table for every host: each key by the
// name the settings give it (bind.fire = Space), by the names a browser
// gives it, what it types into the BIOS buffer and which shift-state bit it
// stands for while held. The names are SDL's, as the window reads them;
// the page knows its keys by the table alone.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "machine/keyboard.hpp"

namespace retrace {

struct KeyName {
    std::string_view name;  // as the settings write it: "Left", "A", "Keypad 8", "Right Shift", "comma"
    std::string_view code;  // the browser's KeyboardEvent.code: "ArrowLeft", "KeyA", "Numpad8"
    // The browser's KeyboardEvent.key of a key that types no character
    // ("ArrowLeft", "Enter"); empty for the others, whose key is the
    // character the browser makes of it (layout, Shift and Caps Lock applied).
    std::string_view key;
    // What it types, as the input scripts name a key ("left", "space", "+");
    // empty: nothing, or a character that depends on Shift (a letter, a digit).
    std::string_view types;
    char numLock = 0;            // a keypad key with Num Lock on: the character it types instead
    std::uint8_t shiftBits = 0;  // the BIOS shift-state bits it holds: the original keys
};

// Every key of the table, letters and digits included.
std::span<const KeyName> keyTable();

// Whether two names are the same in any case ("left" and "Left").
bool sameKeyName(std::string_view a, std::string_view b);

// The key of this name, in any case ("space", "keypad 4"); "," and "#"
// stand for comma and hash. Nothing for a name the table lacks.
const KeyName* keyNamed(std::string_view name);
// The key with the browser's KeyboardEvent.code `code`.
const KeyName* keyWithCode(std::string_view code);

// What the key with the browser's KeyboardEvent.key `key` types: one
// printable ASCII character, or a key of the table by its `key` name.
// Ctrl and Alt, which steer the cannon, do not change it, as on the PC.
std::optional<KeyCode> keyCodeForBrowserKey(std::string_view key);

// What a key of the table types on a US keyboard with Shift (or Caps Lock,
// for letters) and Num Lock as given; `character` is the key's own
// unshifted character (0 for a key that has none).
std::optional<KeyCode> keyCodeForKey(const KeyName* key, char character, bool shift, bool capsLock, bool numLock);

// The gamepad controls the settings name ("pad:a", "pad:dpleft", a stick
// pushed one way "pad:leftx-", the triggers "pad:righttrigger"), as the
// window reads them through SDL.
std::span<const std::string_view> padControlNames();

// What a name the table lacks is likely meant to be ("Enter": "the key is
// called Return"); empty when nothing comes to mind.
std::string keyNameHint(std::string_view name);

// The label of a key in the help: the arrows as arrows, else its name.
std::string keyLabel(std::string_view name);

}  // namespace retrace
