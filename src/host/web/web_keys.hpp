// SPDX-License-Identifier: GPL-2.0-or-later
// The PC keyboard as a browser reports it: which key the BIOS would put
// into its buffer for a key event, and which shift-state bit a held key
// stands for. No browser here: the names are the DOM's KeyboardEvent.key
// and KeyboardEvent.code strings, so the rules can be read and tried alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "machine/keyboard.hpp"

namespace retrace {

// The BIOS key code that a key with the DOM name `key` puts into the buffer,
// or nothing for a key that gives none (the shift-type keys, keys the PC
// keyboard lacks, characters outside printable ASCII). The browser has
// already applied Shift, Caps Lock, Num Lock and the layout to `key`; Ctrl
// and Alt, which steer the cannon, do not change it (as on the PC, where
// the game reads the character the key gives). Extended keys (arrows,
// F1–F10, the editing block, the keypad without Num Lock) give code 0 and
// their scan code.
std::optional<KeyCode> keyCodeForDomKey(std::string_view key);

// The shift-state bits that the key with the DOM code `code` stands for
// while held: right Shift and Space 1, left Shift 2, either Ctrl and the
// Left arrow 4, either Alt and the Right arrow 8; 0 for any other key. In a
// browser Ctrl+W closes the tab and Alt opens the menu bar, so the arrows
// and Space always play beside the original keys.
std::uint8_t shiftBitsForDomCode(std::string_view code);

// The page's own keys, never seen by the game.
enum class PageKey {
    None,
    Pause,       // P or Pause: freeze the game until pressed again
    Fullscreen,  // F11, or Alt+Enter as in the window
};
PageKey pageKeyFor(std::string_view key, std::string_view code, bool alt);

// Whether the browser's own action for the key is to be held back while the
// page has it (scrolling with the arrows and Space, the menu bar with Alt,
// focus moving with Tab, find, print...). Reload (F5), the developer tools
// (F12) and anything with the system's Meta key stay the browser's.
bool holdBackBrowserAction(std::string_view key, std::string_view code, bool meta);

}  // namespace retrace
