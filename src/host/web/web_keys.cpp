// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/web/web_keys.hpp"

#include <string>

namespace retrace {

namespace {

// Maps browser key events to what the emulated PC and the page need, by lookup in two constant
// tables. One goes by the key's meaning and leads, through the script key names, to a BIOS code;
// the other goes by its physical position and leads to shift-state bits. The decision to hold back
// the browser's action combines both lookups with the page's own keys.
struct DomName {
    std::string_view dom;
    std::string_view bios;  // the key's name in the input scripts
};

constexpr DomName NAMED[] = {
    {"Escape", "esc"},     {"Enter", "enter"},    {"Backspace", "backspace"},
    {"Tab", "tab"},        {" ", "space"},        {"ArrowUp", "up"},
    {"ArrowDown", "down"}, {"ArrowLeft", "left"}, {"ArrowRight", "right"},
    {"Home", "home"},      {"End", "end"},        {"PageUp", "pgup"},
    {"PageDown", "pgdn"},  {"Insert", "ins"},     {"Delete", "del"},
    {"F1", "f1"},          {"F2", "f2"},          {"F3", "f3"},
    {"F4", "f4"},          {"F5", "f5"},          {"F6", "f6"},
    {"F7", "f7"},          {"F8", "f8"},          {"F9", "f9"},
    {"F10", "f10"},
};

struct HeldCode {
    std::string_view code;
    std::uint8_t bits;
};

// A key can stand in both tables: the left arrow types "left" and, while held, also sets the Ctrl
// bit.
constexpr HeldCode HELD[] = {
    {"ShiftRight", SHIFT_BIT_RIGHT}, {"Space", SHIFT_BIT_RIGHT},       {"ShiftLeft", SHIFT_BIT_LEFT},
    {"ControlLeft", SHIFT_BIT_CTRL}, {"ControlRight", SHIFT_BIT_CTRL}, {"ArrowLeft", SHIFT_BIT_CTRL},
    {"AltLeft", SHIFT_BIT_ALT},      {"AltRight", SHIFT_BIT_ALT},      {"ArrowRight", SHIFT_BIT_ALT},
};

}  // namespace

std::optional<KeyCode> keyCodeForDomKey(std::string_view key) {
    for (const DomName& n : NAMED)
        if (n.dom == key) return keyCodeByName(n.bios);
    // One printable ASCII character ("a", "A", "=", "4" from the keypad with
    // Num Lock); the space has its own name above.
    if (key.size() == 1) return keyCodeByName(key);
    return std::nullopt;
}

std::uint8_t shiftBitsForDomCode(std::string_view code) {
    for (const HeldCode& h : HELD)
        if (h.code == code) return h.bits;
    return 0;
}

PageKey pageKeyFor(std::string_view key, std::string_view code, bool alt) {
    if (code == "Pause" || key == "p" || key == "P") return PageKey::Pause;
    if (key == "F11" || (alt && key == "Enter")) return PageKey::Fullscreen;
    return PageKey::None;
}

bool holdBackBrowserAction(std::string_view key, std::string_view code, bool meta) {
    if (meta || key == "F5" || key == "F12") return false;
    // Passing false for alt loses nothing: Alt+Enter is still held back, because Enter has a key
    // code.
    return shiftBitsForDomCode(code) != 0 || pageKeyFor(key, code, false) != PageKey::None ||
           keyCodeForDomKey(key).has_value() || key == "Alt" || key == "Control" || key == "Shift";
}

}  // namespace retrace
