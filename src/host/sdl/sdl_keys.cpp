// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/sdl/sdl_keys.hpp"

#include <string>
#include <string_view>

namespace retrace {

namespace {

// The character that Shift gives on a US keyboard; the key's own for the rest.
char usShifted(char c) {
    // Letters go by offset, since both cases run in the same order: 'q' is 16 past 'a', and 16
    // past 'A' is 'Q'. They return here, so the tables below need only digits and punctuation.
    if (c >= 'a' && c <= 'z') return char(c - 'a' + 'A');
    // The two strings are paired by position, 21 characters each, so a change to one needs the
    // same change at the same place in the other. For example ';' is at index 15 of both the find
    // and the result, which gives ':'.
    constexpr std::string_view plain = "1234567890-=[]\\;',./`";
    constexpr std::string_view shifted = "!@#$%^&*()_+{}|:\"<>?~";
    auto at = plain.find(c);
    return at == std::string_view::npos ? c : shifted[at];
}

std::optional<KeyCode> named(std::string_view name) { return keyCodeByName(name); }

std::optional<KeyCode> character(char c) {
    // The space is looked up by its word; the other characters are looked up by a name one
    // character long.
    if (c == ' ') return named("space");
    return keyCodeByName(std::string(1, c));
}

// The keypad: its digits and point with Num Lock, else the editing keys
// printed on them; its operators and Enter always.
std::optional<KeyCode> keypadKey(SDL_Keycode key, bool numLock) {
    // These keys give the same code with or without Num Lock, so they are settled before numLock
    // is looked at.
    switch (key) {
    case SDLK_KP_ENTER:
        return named("enter");
    case SDLK_KP_DIVIDE:
        return character('/');
    case SDLK_KP_MULTIPLY:
        return character('*');
    case SDLK_KP_MINUS:
        return character('-');
    case SDLK_KP_PLUS:
        return character('+');
    case SDLK_KP_EQUALS:
        return character('=');
    default:
        break;
    }
    struct Pad {
        SDL_Keycode key;
        char digit;
        const char* edit;  // nullptr: no key without Num Lock (the middle 5)
    };
    static constexpr Pad PADS[] = {
        {SDLK_KP_0, '0', "ins"},  {SDLK_KP_1, '1', "end"},   {SDLK_KP_2, '2', "down"},     {SDLK_KP_3, '3', "pgdn"},
        {SDLK_KP_4, '4', "left"}, {SDLK_KP_5, '5', nullptr}, {SDLK_KP_6, '6', "right"},    {SDLK_KP_7, '7', "home"},
        {SDLK_KP_8, '8', "up"},   {SDLK_KP_9, '9', "pgup"},  {SDLK_KP_PERIOD, '.', "del"},
    };
    for (const Pad& p : PADS)
        if (p.key == key) {
            if (numLock) return character(p.digit);
            // The null test must come before the call: named() takes a string_view, which cannot
            // be built from a null pointer. Keypad 7 without Num Lock gives "home", while the
            // middle 5 gives nothing.
            if (p.edit) return named(p.edit);
            return std::nullopt;
        }
    return std::nullopt;
}

}  // namespace

std::optional<KeyCode> keyCodeForSdlKey(SDL_Keycode key, Uint16 mod) {
    // The keys in this switch ignore the modifiers, so Shift with Tab gives the same code as Tab
    // alone. Space is handled here too, which is why the printable range further down starts above
    // it.
    switch (key) {
    case SDLK_ESCAPE:
        return named("esc");
    case SDLK_RETURN:
        return named("enter");
    case SDLK_BACKSPACE:
        return named("backspace");
    case SDLK_TAB:
        return named("tab");
    case SDLK_SPACE:
        return named("space");
    case SDLK_UP:
        return named("up");
    case SDLK_DOWN:
        return named("down");
    case SDLK_LEFT:
        return named("left");
    case SDLK_RIGHT:
        return named("right");
    case SDLK_HOME:
        return named("home");
    case SDLK_END:
        return named("end");
    case SDLK_PAGEUP:
        return named("pgup");
    case SDLK_PAGEDOWN:
        return named("pgdn");
    case SDLK_INSERT:
        return named("ins");
    case SDLK_DELETE:
        return named("del");
    case SDLK_F1:
        return named("f1");
    case SDLK_F2:
        return named("f2");
    case SDLK_F3:
        return named("f3");
    case SDLK_F4:
        return named("f4");
    case SDLK_F5:
        return named("f5");
    case SDLK_F6:
        return named("f6");
    case SDLK_F7:
        return named("f7");
    case SDLK_F8:
        return named("f8");
    case SDLK_F9:
        return named("f9");
    case SDLK_F10:
        return named("f10");
    default:
        break;
    }
    // Keypad keycodes lie far above the ASCII range. A keypad key without a code therefore falls
    // through the printable test as well and ends as nothing.
    if (auto pad = keypadKey(key, (mod & KMOD_NUM) != 0)) return pad;
    // Printable keys: SDL names them by the character on the unshifted key.
    if (key > ' ' && key < 127) {
        // The range test leaves 33 to 126, so the keycode fits a char unchanged.
        char c = char(key);
        bool shift = (mod & KMOD_SHIFT) != 0;
        // Caps Lock reverses Shift for letters only. With both active the A key gives 'a' again,
        // while the 1 key under Caps Lock alone stays '1'.
        if (c >= 'a' && c <= 'z' && (mod & KMOD_CAPS)) shift = !shift;
        return character(shift ? usShifted(c) : c);
    }
    return std::nullopt;
}

std::uint8_t shiftStateForKeys(const HeldKeys& held) {
    // The bits add up independently: left Shift with right Ctrl gives 2 | 4 = 6, and holding both
    // Ctrl keys still sets just the one bit.
    std::uint8_t byte = 0;
    if (held[SDL_SCANCODE_RSHIFT]) byte |= SHIFT_BIT_RIGHT;
    if (held[SDL_SCANCODE_LSHIFT]) byte |= SHIFT_BIT_LEFT;
    if (held[SDL_SCANCODE_LCTRL] || held[SDL_SCANCODE_RCTRL]) byte |= SHIFT_BIT_CTRL;
    if (held[SDL_SCANCODE_LALT] || held[SDL_SCANCODE_RALT]) byte |= SHIFT_BIT_ALT;
    return byte;
}

}  // namespace retrace
