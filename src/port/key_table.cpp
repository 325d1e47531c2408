// SPDX-License-Identifier: GPL-2.0-or-later
#include "port/key_table.hpp"

#include <cctype>
#include <vector>

namespace retrace {

namespace {

std::vector<KeyName> makeTable() {
    std::vector<KeyName> t = {
        // name, KeyboardEvent.code, KeyboardEvent.key, what it types, with Num Lock, shift bits
        {"Escape", "Escape", "Escape", "esc"},
        {"Return", "Enter", "Enter", "enter"},
        {"Backspace", "Backspace", "Backspace", "backspace"},
        {"Tab", "Tab", "Tab", "tab"},
        {"Space", "Space", " ", "space"},
        {"Up", "ArrowUp", "ArrowUp", "up"},
        {"Down", "ArrowDown", "ArrowDown", "down"},
        {"Left", "ArrowLeft", "ArrowLeft", "left"},
        {"Right", "ArrowRight", "ArrowRight", "right"},
        {"Home", "Home", "Home", "home"},
        {"End", "End", "End", "end"},
        {"PageUp", "PageUp", "PageUp", "pgup"},
        {"PageDown", "PageDown", "PageDown", "pgdn"},
        {"Insert", "Insert", "Insert", "ins"},
        {"Delete", "Delete", "Delete", "del"},
        // The original keys of the game: they hold its shift-state bits.
        {"Right Shift", "ShiftRight", "", "", 0, SHIFT_BIT_RIGHT},
        {"Left Shift", "ShiftLeft", "", "", 0, SHIFT_BIT_LEFT},
        {"Left Ctrl", "ControlLeft", "", "", 0, SHIFT_BIT_CTRL},
        {"Right Ctrl", "ControlRight", "", "", 0, SHIFT_BIT_CTRL},
        {"Left Alt", "AltLeft", "", "", 0, SHIFT_BIT_ALT},
        {"Right Alt", "AltRight", "", "", 0, SHIFT_BIT_ALT},
        {"Left GUI", "MetaLeft", "", ""},
        {"Right GUI", "MetaRight", "", ""},
        {"CapsLock", "CapsLock", "", ""},
        {"Numlock", "NumLock", "", ""},
        {"ScrollLock", "ScrollLock", "", ""},
        {"PrintScreen", "PrintScreen", "", ""},
        {"Pause", "Pause", "", ""},
        {"Application", "ContextMenu", "", ""},
        // The keypad: the editing keys printed on it, its digits with Num Lock.
        {"Keypad 0", "Numpad0", "", "ins", '0'},
        {"Keypad 1", "Numpad1", "", "end", '1'},
        {"Keypad 2", "Numpad2", "", "down", '2'},
        {"Keypad 3", "Numpad3", "", "pgdn", '3'},
        {"Keypad 4", "Numpad4", "", "left", '4'},
        {"Keypad 5", "Numpad5", "", "", '5'},
        {"Keypad 6", "Numpad6", "", "right", '6'},
        {"Keypad 7", "Numpad7", "", "home", '7'},
        {"Keypad 8", "Numpad8", "", "up", '8'},
        {"Keypad 9", "Numpad9", "", "pgup", '9'},
        {"Keypad .", "NumpadDecimal", "", "del", '.'},
        {"Keypad /", "NumpadDivide", "", "/"},
        {"Keypad *", "NumpadMultiply", "", "*"},
        {"Keypad -", "NumpadSubtract", "", "-"},
        {"Keypad +", "NumpadAdd", "", "+"},
        {"Keypad =", "NumpadEqual", "", "="},
        {"Keypad Enter", "NumpadEnter", "", "enter"},
        // The keys that type their own character (with Shift, the US
        // keyboard's other one); "," and "#" are written comma and hash.
        {"-", "Minus", "", ""},
        {"=", "Equal", "", ""},
        {"[", "BracketLeft", "", ""},
        {"]", "BracketRight", "", ""},
        {"\\", "Backslash", "", ""},
        {";", "Semicolon", "", ""},
        {"'", "Quote", "", ""},
        {"comma", "Comma", "", ""},
        {".", "Period", "", ""},
        {"/", "Slash", "", ""},
        {"`", "Backquote", "", ""},
        {"<", "IntlBackslash", "", ""},
        {"hash", "", "", ""},  // the key by Return on some keyboards; a browser calls it Backslash
    };
    for (int i = 1; i <= 12; ++i) {
        const std::string f = "F" + std::to_string(i);
        // F11 and F12 type nothing on the PC keyboard the game reads.
        t.push_back({f, f, i <= 10 ? f : "", i <= 10 ? "f" + std::to_string(i) : ""});
    }
    for (char c = 'A'; c <= 'Z'; ++c) t.push_back({std::string(1, c), "Key" + std::string(1, c), "", ""});
    for (char c = '0'; c <= '9'; ++c) t.push_back({std::string(1, c), "Digit" + std::string(1, c), "", ""});
    return t;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

// The character that Shift gives on a US keyboard; the key's own for the rest.
char usShifted(char c) {
    if (c >= 'a' && c <= 'z') return char(c - 'a' + 'A');
    constexpr std::string_view plain = "1234567890-=[]\\;',./`";
    constexpr std::string_view shifted = "!@#$%^&*()_+{}|:\"<>?~";
    const auto at = plain.find(c);
    return at == std::string_view::npos ? c : shifted[at];
}

}  // namespace

bool sameKeyName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::span<const KeyName> keyTable() {
    static const std::vector<KeyName> table = makeTable();
    return table;
}

const KeyName* keyNamed(std::string_view name) {
    if (name == ",") name = "comma";
    if (name == "#") name = "hash";
    for (const KeyName& k : keyTable())
        if (sameKeyName(k.name, name)) return &k;
    return nullptr;
}

const KeyName* keyWithCode(std::string_view code) {
    if (code.empty()) return nullptr;
    for (const KeyName& k : keyTable())
        if (k.code == code) return &k;
    return nullptr;
}

std::optional<KeyCode> keyCodeForBrowserKey(std::string_view key) {
    if (key.size() == 1 && key != " ") return keyCodeByName(key);
    if (key.empty()) return std::nullopt;
    for (const KeyName& k : keyTable())
        if (k.key == key && !k.types.empty()) return keyCodeByName(k.types);
    return std::nullopt;
}

std::optional<KeyCode> keyCodeForKey(const KeyName* key, char character, bool shift, bool capsLock, bool numLock) {
    if (key && key->numLock && numLock) return keyCodeByName(std::string_view(&key->numLock, 1));
    if (key && !key->types.empty()) return keyCodeByName(key->types);
    if (character <= ' ' || character >= 127) return std::nullopt;
    if (character >= 'a' && character <= 'z' && capsLock) shift = !shift;
    const char typed = shift ? usShifted(character) : character;
    return keyCodeByName(std::string_view(&typed, 1));
}

std::span<const std::string_view> padControlNames() {
    static constexpr std::string_view NAMES[] = {
        "pad:a",
        "pad:b",
        "pad:x",
        "pad:y",
        "pad:back",
        "pad:guide",
        "pad:start",
        "pad:leftstick",
        "pad:rightstick",
        "pad:leftshoulder",
        "pad:rightshoulder",
        "pad:dpup",
        "pad:dpdown",
        "pad:dpleft",
        "pad:dpright",
        "pad:misc1",
        "pad:paddle1",
        "pad:paddle2",
        "pad:paddle3",
        "pad:paddle4",
        "pad:touchpad",
        "pad:leftx-",
        "pad:leftx+",
        "pad:lefty-",
        "pad:lefty+",
        "pad:rightx-",
        "pad:rightx+",
        "pad:righty-",
        "pad:righty+",
        "pad:lefttrigger",
        "pad:righttrigger",
    };
    return NAMES;
}

std::string keyNameHint(std::string_view name) {
    struct Alias {
        std::string_view said, meant;
    };
    // Names other programs use for keys that SDL names otherwise.
    constexpr Alias ALIASES[] = {
        {"enter", "Return"},    {"esc", "Escape"},        {"spacebar", "Space"},    {"del", "Delete"},
        {"ins", "Insert"},      {"pgup", "PageUp"},       {"pgdn", "PageDown"},     {"pagedn", "PageDown"},
        {"ctrl", "Left Ctrl"},  {"control", "Left Ctrl"}, {"shift", "Left Shift"},  {"alt", "Left Alt"},
        {"arrowleft", "Left"},  {"arrowright", "Right"},  {"arrowup", "Up"},        {"arrowdown", "Down"},
        {"leftarrow", "Left"},  {"rightarrow", "Right"},  {"uparrow", "Up"},        {"downarrow", "Down"},
        {"bksp", "Backspace"},  {"caps", "CapsLock"},     {"win", "Left GUI"},      {"super", "Left GUI"},
        {"lctrl", "Left Ctrl"}, {"rctrl", "Right Ctrl"},  {"lshift", "Left Shift"}, {"rshift", "Right Shift"},
        {"lalt", "Left Alt"},   {"ralt", "Right Alt"},    {"altgr", "Right Alt"},
    };
    std::string folded;
    for (char c : trimmed(name))
        if (c != ' ' && c != '_' && c != '-') folded += char(std::tolower(static_cast<unsigned char>(c)));
    for (const Alias& a : ALIASES)
        if (folded == a.said) return "the key is called " + std::string(a.meant);
    if (sameKeyName(trimmed(name).substr(0, 3), "pad"))
        return "gamepad controls are written pad:a, pad:dpleft, pad:leftx-";
    return {};
}

std::string keyLabel(std::string_view name) {
    if (sameKeyName(name, "Left")) return "\u2190";
    if (sameKeyName(name, "Right")) return "\u2192";
    if (sameKeyName(name, "Up")) return "\u2191";
    if (sameKeyName(name, "Down")) return "\u2193";
    return std::string(name);
}

}  // namespace retrace
