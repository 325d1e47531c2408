// SPDX-License-Identifier: GPL-2.0-or-later
#include "port/key_table.hpp"

#include <cctype>

namespace retrace {

namespace {

// name, KeyboardEvent.code, KeyboardEvent.key, what it types, with Num Lock, shift bits
constexpr KeyName TABLE[] = {
    {"Escape", "Escape", "Escape", "esc", 0, 0},
    {"Return", "Enter", "Enter", "enter", 0, 0},
    {"Backspace", "Backspace", "Backspace", "backspace", 0, 0},
    {"Tab", "Tab", "Tab", "tab", 0, 0},
    {"Space", "Space", " ", "space", 0, 0},
    {"Up", "ArrowUp", "ArrowUp", "up", 0, 0},
    {"Down", "ArrowDown", "ArrowDown", "down", 0, 0},
    {"Left", "ArrowLeft", "ArrowLeft", "left", 0, 0},
    {"Right", "ArrowRight", "ArrowRight", "right", 0, 0},
    {"Home", "Home", "Home", "home", 0, 0},
    {"End", "End", "End", "end", 0, 0},
    {"PageUp", "PageUp", "PageUp", "pgup", 0, 0},
    {"PageDown", "PageDown", "PageDown", "pgdn", 0, 0},
    {"Insert", "Insert", "Insert", "ins", 0, 0},
    {"Delete", "Delete", "Delete", "del", 0, 0},
    // The original keys of the game: they hold its shift-state bits.
    {"Right Shift", "ShiftRight", "", "", 0, SHIFT_BIT_RIGHT},
    {"Left Shift", "ShiftLeft", "", "", 0, SHIFT_BIT_LEFT},
    {"Left Ctrl", "ControlLeft", "", "", 0, SHIFT_BIT_CTRL},
    {"Right Ctrl", "ControlRight", "", "", 0, SHIFT_BIT_CTRL},
    {"Left Alt", "AltLeft", "", "", 0, SHIFT_BIT_ALT},
    {"Right Alt", "AltRight", "", "", 0, SHIFT_BIT_ALT},
    {"Left GUI", "MetaLeft", "", "", 0, 0},
    {"Right GUI", "MetaRight", "", "", 0, 0},
    {"CapsLock", "CapsLock", "", "", 0, 0},
    {"Numlock", "NumLock", "", "", 0, 0},
    {"ScrollLock", "ScrollLock", "", "", 0, 0},
    {"PrintScreen", "PrintScreen", "", "", 0, 0},
    {"Pause", "Pause", "", "", 0, 0},
    {"Application", "ContextMenu", "", "", 0, 0},
    // The keypad: the editing keys printed on it, its digits with Num Lock.
    {"Keypad 0", "Numpad0", "", "ins", '0', 0},
    {"Keypad 1", "Numpad1", "", "end", '1', 0},
    {"Keypad 2", "Numpad2", "", "down", '2', 0},
    {"Keypad 3", "Numpad3", "", "pgdn", '3', 0},
    {"Keypad 4", "Numpad4", "", "left", '4', 0},
    {"Keypad 5", "Numpad5", "", "", '5', 0},
    {"Keypad 6", "Numpad6", "", "right", '6', 0},
    {"Keypad 7", "Numpad7", "", "home", '7', 0},
    {"Keypad 8", "Numpad8", "", "up", '8', 0},
    {"Keypad 9", "Numpad9", "", "pgup", '9', 0},
    {"Keypad .", "NumpadDecimal", "", "del", '.', 0},
    {"Keypad /", "NumpadDivide", "", "/", 0, 0},
    {"Keypad *", "NumpadMultiply", "", "*", 0, 0},
    {"Keypad -", "NumpadSubtract", "", "-", 0, 0},
    {"Keypad +", "NumpadAdd", "", "+", 0, 0},
    {"Keypad =", "NumpadEqual", "", "=", 0, 0},
    {"Keypad Enter", "NumpadEnter", "", "enter", 0, 0},
    // The keys that type their own character (with Shift, the US
    // keyboard's other one); "," and "#" are written comma and hash.
    {"-", "Minus", "", "", 0, 0},
    {"=", "Equal", "", "", 0, 0},
    {"[", "BracketLeft", "", "", 0, 0},
    {"]", "BracketRight", "", "", 0, 0},
    {"\\", "Backslash", "", "", 0, 0},
    {";", "Semicolon", "", "", 0, 0},
    {"'", "Quote", "", "", 0, 0},
    {"comma", "Comma", "", "", 0, 0},
    {".", "Period", "", "", 0, 0},
    {"/", "Slash", "", "", 0, 0},
    {"`", "Backquote", "", "", 0, 0},
    {"<", "IntlBackslash", "", "", 0, 0},
    {"hash", "", "", "", 0, 0},  // the key by Return on some keyboards; a browser calls it Backslash
    {"F1", "F1", "F1", "f1", 0, 0},
    {"F2", "F2", "F2", "f2", 0, 0},
    {"F3", "F3", "F3", "f3", 0, 0},
    {"F4", "F4", "F4", "f4", 0, 0},
    {"F5", "F5", "F5", "f5", 0, 0},
    {"F6", "F6", "F6", "f6", 0, 0},
    {"F7", "F7", "F7", "f7", 0, 0},
    {"F8", "F8", "F8", "f8", 0, 0},
    {"F9", "F9", "F9", "f9", 0, 0},
    {"F10", "F10", "F10", "f10", 0, 0},
    // F11 and F12 type nothing on the keyboard the game reads.
    {"F11", "F11", "", "", 0, 0},
    {"F12", "F12", "", "", 0, 0},
    {"A", "KeyA", "", "", 0, 0},
    {"B", "KeyB", "", "", 0, 0},
    {"C", "KeyC", "", "", 0, 0},
    {"D", "KeyD", "", "", 0, 0},
    {"E", "KeyE", "", "", 0, 0},
    {"F", "KeyF", "", "", 0, 0},
    {"G", "KeyG", "", "", 0, 0},
    {"H", "KeyH", "", "", 0, 0},
    {"I", "KeyI", "", "", 0, 0},
    {"J", "KeyJ", "", "", 0, 0},
    {"K", "KeyK", "", "", 0, 0},
    {"L", "KeyL", "", "", 0, 0},
    {"M", "KeyM", "", "", 0, 0},
    {"N", "KeyN", "", "", 0, 0},
    {"O", "KeyO", "", "", 0, 0},
    {"P", "KeyP", "", "", 0, 0},
    {"Q", "KeyQ", "", "", 0, 0},
    {"R", "KeyR", "", "", 0, 0},
    {"S", "KeyS", "", "", 0, 0},
    {"T", "KeyT", "", "", 0, 0},
    {"U", "KeyU", "", "", 0, 0},
    {"V", "KeyV", "", "", 0, 0},
    {"W", "KeyW", "", "", 0, 0},
    {"X", "KeyX", "", "", 0, 0},
    {"Y", "KeyY", "", "", 0, 0},
    {"Z", "KeyZ", "", "", 0, 0},
    {"0", "Digit0", "", "", 0, 0},
    {"1", "Digit1", "", "", 0, 0},
    {"2", "Digit2", "", "", 0, 0},
    {"3", "Digit3", "", "", 0, 0},
    {"4", "Digit4", "", "", 0, 0},
    {"5", "Digit5", "", "", 0, 0},
    {"6", "Digit6", "", "", 0, 0},
    {"7", "Digit7", "", "", 0, 0},
    {"8", "Digit8", "", "", 0, 0},
    {"9", "Digit9", "", "", 0, 0},
};

// The result is a view into the caller's text, so it must not outlive that text; blank text gives
// an empty view. The casts to unsigned char matter because std::isspace is undefined for negative
// values, which bytes above 127 become where char is signed.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

// The character that Shift gives on a US keyboard; the key's own for the rest.
char usShifted(char c) {
    if (c >= 'a' && c <= 'z') return char(c - 'a' + 'A');
    // The two strings are read in parallel: a character found at some index in the first becomes
    // the one at the same index in the second, so they must keep equal length and order. For
    // example ';' stands at index 15, and index 15 of the other string is ':'.
    constexpr std::string_view plain = "1234567890-=[]\\;',./`";
    constexpr std::string_view shifted = "!@#$%^&*()_+{}|:\"<>?~";
    const auto at = plain.find(c);
    // A character outside the table, such as one already shifted ('A' or '!'), comes back
    // unchanged.
    return at == std::string_view::npos ? c : shifted[at];
}

}  // namespace

// Case is ignored but spacing is not: "left shift" matches "Left Shift", while "LeftShift" does
// not. The comparison goes byte by byte.
bool sameKeyName(std::string_view a, std::string_view b) {
    // Equal lengths are settled first, so the loop can index both views with one counter.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The table is constant and lasts as long as the program, so the row pointers that keyNamed and
// keyWithCode return stay valid and are not the caller's to free.
std::span<const KeyName> keyTable() { return TABLE; }

// Finds a row by its first column, ignoring case; nullptr means that no key has this name.
const KeyName* keyNamed(std::string_view name) {
    // The table spells these two keys as words, so the bare characters are translated before the
    // search; otherwise "," and "#" would find no row.
    if (name == ",") name = "comma";
    if (name == "#") name = "hash";
    for (const KeyName& k : keyTable())
        if (sameKeyName(k.name, name)) return &k;
    return nullptr;
}

const KeyName* keyWithCode(std::string_view code) {
    // The "hash" row has an empty code, so without this check an empty code would be taken for
    // that key.
    if (code.empty()) return nullptr;
    for (const KeyName& k : keyTable())
        if (k.code == code) return &k;
    return nullptr;
}

// Works from the browser's KeyboardEvent.key value: a printable character stands for itself, and a
// named key goes through the table to the name of what it types.
std::optional<KeyCode> keyCodeForBrowserKey(std::string_view key) {
    // A single character already has Shift and the layout applied, so it is looked up as it is.
    // The space is held back for the table, where it maps to "space".
    if (key.size() == 1 && key != " ") return keyCodeByName(key);
    // The keypad rows leave this column empty yet do type something, so an empty key would
    // otherwise match "Keypad 0" and give "ins".
    if (key.empty()) return std::nullopt;
    for (const KeyName& k : keyTable())
        if (k.key == key && !k.types.empty()) return keyCodeByName(k.types);
    return std::nullopt;
}

// Three sources are tried in order: the keypad's Num Lock character, the name in the key's row,
// then the character itself. The key may be null, which leaves only the character.
std::optional<KeyCode> keyCodeForKey(const KeyName* key, char character, bool shift, bool capsLock, bool numLock) {
    // With Num Lock on, "Keypad 7" gives "7"; with it off, the next step gives "home". This must
    // come first, since these rows mostly have both.
    if (key && key->numLock && numLock) return keyCodeByName(std::string_view(&key->numLock, 1));
    // A key with a name of its own ignores Shift and Caps Lock here.
    if (key && !key->types.empty()) return keyCodeByName(key->types);
    // Only printable ASCII goes on. The space is refused too, as the Space key has been answered
    // from its row by now.
    if (character <= ' ' || character >= 127) return std::nullopt;
    // Caps Lock reverses Shift for letters only: 'a' with Caps Lock gives 'A', with both gives
    // 'a', and '1' is left alone.
    if (character >= 'a' && character <= 'z' && capsLock) shift = !shift;
    const char typed = shift ? usShifted(character) : character;
    return keyCodeByName(std::string_view(&typed, 1));
}

std::span<const std::string_view> padControlNames() {
    // Static storage is needed because the returned span only points at the array.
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

// Suggests the right spelling for a key name that was not recognised; an empty result means there
// is nothing to suggest.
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
    // The name is folded to lower case without spaces, underscores or hyphens, so "Page_Dn"
    // becomes "pagedn" and leads to "PageDown". Entries on the left of the alias table must be
    // written in that folded form, or they can never match.
    std::string folded;
    for (char c : trimmed(name))
        if (c != ' ' && c != '_' && c != '-') folded += char(std::tolower(static_cast<unsigned char>(c)));
    for (const Alias& a : ALIASES)
        if (folded == a.said) return "the key is called " + std::string(a.meant);
    // Anything beginning with "pad" in either case gets the gamepad hint. Taking the first three
    // characters is fine for shorter or empty names, as substr then returns what there is.
    if (sameKeyName(trimmed(name).substr(0, 3), "pad"))
        return "gamepad controls are written pad:a, pad:dpleft, pad:leftx-";
    return {};
}

// Arrow keys become arrow signs for display; other names come back exactly as given, including
// their case, and "Keypad 4" keeps its words.
std::string keyLabel(std::string_view name) {
    if (sameKeyName(name, "Left")) return "\u2190";
    if (sameKeyName(name, "Right")) return "\u2192";
    if (sameKeyName(name, "Up")) return "\u2191";
    if (sameKeyName(name, "Down")) return "\u2193";
    return std::string(name);
}

}  // namespace retrace
