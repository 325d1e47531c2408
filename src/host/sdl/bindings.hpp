// SPDX-License-Identifier: GPL-2.0-or-later
// Extra keys and gamepad controls for the three held keys of the game:
// left (Ctrl), right (Alt) and fire (right Shift). They work beside the
// original keys, which always do. A binding is named by SDL's key name
// ("Left", "a", "Keypad 4", "Space") or as a gamepad control: "pad:a",
// "pad:dpleft" (SDL's button names), "pad:leftx-" / "pad:leftx+" (a stick
// axis pushed one way past the dead zone), "pad:righttrigger".
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace retrace {

struct Binding {
    enum class Kind { Key, PadButton, PadAxis };
    Kind kind = Kind::Key;
    int code = 0;       // SDL_Keycode, SDL_GameControllerButton or SDL_GameControllerAxis
    int direction = 1;  // PadAxis: −1 the axis pushed to its negative side, +1 positive
    bool operator==(const Binding&) const = default;
};

using BindingList = std::vector<Binding>;

struct Bindings {
    BindingList left, right, fire;
    BindingList pause;  // the port's pause: keys and gamepad buttons, never seen by the game
    bool operator==(const Bindings&) const = default;
};

// One binding from its name; nothing for a name SDL does not know. Key
// names are SDL's, in any case; "comma" and "hash" stand for "," and "#",
// which the list and comment syntax take.
std::optional<Binding> parseBinding(std::string_view name);

// The name a binding is written with; parseBinding reads it back.
std::string bindingName(const Binding& binding);

// Every key name SDL knows on this keyboard layout and every gamepad
// control, as bindingName writes them.
std::vector<std::string> allBindingNames();

// The shift-state bits (4 Ctrl, 8 Alt, 1 right Shift) that a key bound in
// `bindings` stands for; 0 for a key bound to nothing.
std::uint8_t shiftBitsForKey(const Bindings& bindings, int keycode);

// Axis values beyond this (of 32767) count as pushed.
constexpr int STICK_DEAD_ZONE = 8000;

// What one gamepad shows: its buttons down, by SDL button number, and its
// axes (−32768..32767), by SDL axis number.
struct PadState {
    std::array<bool, 32> buttons{};
    std::array<int, 8> axes{};
};

// The shift-state bits a gamepad in this state gives.
std::uint8_t shiftBitsForPad(const Bindings& bindings, const PadState& pad);

}  // namespace retrace
