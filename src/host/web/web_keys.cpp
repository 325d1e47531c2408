// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/web/web_keys.hpp"

#include <algorithm>

#include "port/key_table.hpp"

namespace retrace {

namespace {

// Turns the browser's key strings into shift-state bits, port keys and a decision on who handles
// the key, all through the key table. The constructor settles the names in force for each action;
// later queries look up the entry for a DOM code and compare its name with those lists. Names
// typed in settings get the table's own spelling, or a hint.
bool listed(const std::vector<std::string>& names, std::string_view name) {
    return std::any_of(names.begin(), names.end(), [name](const std::string& n) { return sameKeyName(n, name); });
}

}  // namespace

// Keys are tried before gamepad controls, so a name found in both resolves to the key; an unknown
// one gives nullopt.
std::optional<std::string> PageBindingNames::canonical(std::string_view name) const {
    if (const KeyName* key = keyNamed(name)) return std::string(key->name);
    for (std::string_view pad : padControlNames())
        if (sameKeyName(pad, name)) return std::string(pad);
    return std::nullopt;
}

std::string PageBindingNames::hint(std::string_view name) const { return keyNameHint(name); }

std::string PageBindingNames::listing() const {
    std::string text;
    for (const KeyName& key : keyTable()) text += std::string(key.name) + "\n";
    for (std::string_view pad : padControlNames()) text += std::string(pad) + "\n";
    return text;
}

PageKeys::PageKeys(const BindingSettings& bindings)
    : left_(bindingNamesInForce(bindings, Action::Left)),
      right_(bindingNamesInForce(bindings, Action::Right)),
      fire_(bindingNamesInForce(bindings, Action::Fire)),
      pause_(bindingNamesInForce(bindings, Action::Pause)) {}

// Bits add up: a key listed for both left and fire yields SHIFT_BIT_CTRL | SHIFT_BIT_RIGHT on top
// of its own. A code the table lacks gives 0.
std::uint8_t PageKeys::shiftBits(std::string_view code) const {
    const KeyName* key = keyWithCode(code);
    if (!key) return 0;
    std::uint8_t bits = key->shiftBits;
    if (listed(left_, key->name)) bits |= SHIFT_BIT_CTRL;
    if (listed(right_, key->name)) bits |= SHIFT_BIT_ALT;
    if (listed(fire_, key->name)) bits |= SHIFT_BIT_RIGHT;
    return bits;
}

PortKey PageKeys::portKey(std::string_view code, bool alt) const {
    const KeyName* key = keyWithCode(code);
    return key ? portKeyFor(key->name, alt, pause_) : PortKey::None;
}

// The exceptions are tested first, so they win even over a key that is bound.
bool PageKeys::holdBack(std::string_view key, std::string_view code, bool meta) const {
    if (meta || key == "F5" || key == "F12") return false;
    return shiftBits(code) != 0 || portKey(code, false) != PortKey::None || keyCodeForBrowserKey(key).has_value() ||
           key == "Alt" || key == "Control" || key == "Shift";
}

}  // namespace retrace
