// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/sdl/bindings.hpp"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "machine/keyboard.hpp"
#include "port/key_table.hpp"

namespace retrace {

namespace {

// Turns binding names into keys or gamepad controls and back, and turns a key or a gamepad's state
// into the shift-state bits for left, right and fire. parseBinding hands names with the gamepad
// prefix to parsePad and looks up the rest as SDL key names; bindingName goes the other way. The
// two must agree on spelling, because allBindingNames lists a key only if its name survives the
// round trip. No state is kept between calls.
constexpr std::string_view PAD_PREFIX = "pad:";

// The result is a view into the caller's characters, so it lives no longer than they do. The casts
// matter because std::isspace is undefined for negative char values.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

Binding key(SDL_Keycode code) { return {Binding::Kind::Key, int(code), 1}; }
Binding button(SDL_GameControllerButton b) { return {Binding::Kind::PadButton, int(b), 1}; }
Binding axis(SDL_GameControllerAxis a, int direction) { return {Binding::Kind::PadAxis, int(a), direction}; }

// Decides the syntax on both sides: parsePad refuses a sign on a trigger and bindingName writes
// none.
bool isTrigger(int a) { return a == SDL_CONTROLLER_AXIS_TRIGGERLEFT || a == SDL_CONTROLLER_AXIS_TRIGGERRIGHT; }

std::optional<Binding> parsePad(std::string_view name) {
    // SDL wants a zero-terminated string, which a view does not promise, hence the copy.
    std::string text(name);
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    SDL_GameControllerButton b = SDL_GameControllerGetButtonFromString(text.c_str());
    if (b != SDL_CONTROLLER_BUTTON_INVALID) return button(b);
    // A trigger is pressed one way only; a stick axis needs its direction.
    int direction = 1;
    // "leftx-" is cut to "leftx" with direction −1; "righttrigger+" is refused here.
    if (!text.empty() && (text.back() == '-' || text.back() == '+')) {
        direction = text.back() == '-' ? -1 : 1;
        text.pop_back();
        SDL_GameControllerAxis a = SDL_GameControllerGetAxisFromString(text.c_str());
        if (a == SDL_CONTROLLER_AXIS_INVALID || isTrigger(a)) return std::nullopt;
        return axis(a, direction);
    }
    // Only an unsigned name gets this far, so "righttrigger" is accepted and a bare "leftx" gives
    // nothing.
    SDL_GameControllerAxis a = SDL_GameControllerGetAxisFromString(text.c_str());
    if (a == SDL_CONTROLLER_AXIS_INVALID || !isTrigger(a)) return std::nullopt;
    return axis(a, 1);
}

// Equality covers kind, code and direction, so a gamepad button never matches a key that happens
// to have the same number.
bool contains(const BindingList& list, const Binding& b) {
    for (const Binding& x : list)
        if (x == b) return true;
    return false;
}

}  // namespace

std::optional<Binding> parseBinding(std::string_view name) {
    name = trimmed(name);
    if (name.empty()) return std::nullopt;
    // The strict comparison leaves a bare "pad:" to the key lookup below, so parsePad never
    // receives an empty name.
    if (name.size() > PAD_PREFIX.size() && sameKeyName(name.substr(0, PAD_PREFIX.size()), PAD_PREFIX))
        return parsePad(name.substr(PAD_PREFIX.size()));
    if (sameKeyName(name, "comma")) return key(SDLK_COMMA);
    if (sameKeyName(name, "hash")) return key(SDLK_HASH);
    const std::string text(name);
    SDL_Keycode code = SDL_GetKeyFromName(text.c_str());
    if (code == SDLK_UNKNOWN) return std::nullopt;
    return key(code);
}

std::string bindingName(const Binding& b) {
    switch (b.kind) {
    case Binding::Kind::Key:
        // These two words must stay the same as those parseBinding takes ahead of SDL's lookup, or
        // the names would not read back.
        if (b.code == SDLK_COMMA) return "comma";
        if (b.code == SDLK_HASH) return "hash";
        return SDL_GetKeyName(SDL_Keycode(b.code));
    case Binding::Kind::PadButton: {
        const char* name = SDL_GameControllerGetStringForButton(SDL_GameControllerButton(b.code));
        // SDL returns null for a button it has no name for, and a std::string must not be built
        // from null.
        return std::string(PAD_PREFIX) + (name ? name : "?");
    }
    case Binding::Kind::PadAxis: {
        const char* name = SDL_GameControllerGetStringForAxis(SDL_GameControllerAxis(b.code));
        std::string text = std::string(PAD_PREFIX) + (name ? name : "?");
        if (!isTrigger(b.code)) text += b.direction < 0 ? "-" : "+";
        return text;
    }
    }
    return "?";
}

// The bits add up when one key stands in several lists: bound to both left and fire it gives 4 | 1
// = 5. The pause list is not consulted.
std::uint8_t shiftBitsForKey(const Bindings& bindings, int keycode) {
    const Binding k = key(SDL_Keycode(keycode));
    std::uint8_t bits = 0;
    if (contains(bindings.left, k)) bits |= SHIFT_BIT_CTRL;
    if (contains(bindings.right, k)) bits |= SHIFT_BIT_ALT;
    if (contains(bindings.fire, k)) bits |= SHIFT_BIT_RIGHT;
    return bits;
}

std::uint8_t shiftBitsForPad(const Bindings& bindings, const PadState& pad) {
    auto active = [&pad](const BindingList& list) {
        for (const Binding& b : list) {
            // The range checks keep a code beyond the fixed arrays of PadState from being used as
            // an index.
            if (b.kind == Binding::Kind::PadButton && b.code >= 0 && std::size_t(b.code) < pad.buttons.size() &&
                pad.buttons[std::size_t(b.code)])
                return true;
            // Multiplying by the direction lets one comparison serve both ways: −20000 × −1 =
            // 20000 counts as pushed, +20000 × −1 does not, and exactly 8000 is still at rest.
            if (b.kind == Binding::Kind::PadAxis && b.code >= 0 && std::size_t(b.code) < pad.axes.size() &&
                pad.axes[std::size_t(b.code)] * b.direction > STICK_DEAD_ZONE)
                return true;
        }
        return false;
    };
    std::uint8_t bits = 0;
    if (active(bindings.left)) bits |= SHIFT_BIT_CTRL;
    if (active(bindings.right)) bits |= SHIFT_BIT_ALT;
    if (active(bindings.fire)) bits |= SHIFT_BIT_RIGHT;
    return bits;
}

std::vector<std::string> allBindingNames() {
    std::vector<std::string> names;
    // Different scancodes can lead to the same key, so repeats are dropped; the first occurrence
    // keeps its place.
    auto add = [&names](const std::string& name) {
        if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    };
    // Each key by the name of its place on a US keyboard, read back as the
    // key it gives (SDL's keyboard need not be started for this).
    for (int scancode = 0; scancode < SDL_NUM_SCANCODES; ++scancode) {
        const char* name = SDL_GetScancodeName(SDL_Scancode(scancode));
        if (!name || !*name) continue;
        // Listed under the name bindingName gives, not the scancode's, and only if that name
        // parses back to the same binding.
        if (auto b = parseBinding(name); b && parseBinding(bindingName(*b)) == b) add(bindingName(*b));
    }
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) add(bindingName(button(SDL_GameControllerButton(b))));
    for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; ++a) {
        const auto ax = SDL_GameControllerAxis(a);
        // A trigger gets one entry, a stick axis one for each direction, matching what parsePad
        // accepts.
        if (isTrigger(a)) {
            add(bindingName(axis(ax, 1)));
        } else {
            add(bindingName(axis(ax, -1)));
            add(bindingName(axis(ax, 1)));
        }
    }
    return names;
}

}  // namespace retrace
