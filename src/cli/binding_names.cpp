// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/binding_names.hpp"

#include <algorithm>

#include "cli/quoting.hpp"
#include "cli/setting_table.hpp"
#include "failure/failure.hpp"

namespace retrace {

namespace {

// Narrows the view from both ends without copying, so the result points into the caller's text and
// must not outlive it. Text of only spaces and tabs gives an empty view.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

std::vector<std::string> bindingNamesInForce(const BindingSettings& bindings, Action action) {
    // The key set only chooses between defaults. A list that is set wins over it even when it is
    // empty, so an action can be left without a binding.
    const bool arrows = bindings.keys == KeySet::Arrows;
    switch (action) {
    case Action::Left:
        if (bindings.left) return *bindings.left;
        if (arrows) return {"Left", "pad:dpleft", "pad:leftx-"};
        return {"pad:dpleft", "pad:leftx-"};
    case Action::Right:
        if (bindings.right) return *bindings.right;
        if (arrows) return {"Right", "pad:dpright", "pad:leftx+"};
        return {"pad:dpright", "pad:leftx+"};
    case Action::Fire:
        if (bindings.fire) return *bindings.fire;
        if (arrows) return {"Space", "pad:a", "pad:b"};
        return {"pad:a", "pad:b"};
    case Action::Pause:
        if (bindings.pause) return *bindings.pause;
        return {"P", "Pause"};
    }
    return {};
}

std::vector<std::string> parseBindingNames(std::string_view text, const BindingNames& names) {
    std::vector<std::string> list;
    // Blank text has to return here: in the loop it would count as an empty name and be refused.
    if (trimmed(text).empty()) return list;
    while (true) {
        // Without a comma this is npos, and substr then takes the rest as the last item. After the
        // comma in "a," an empty rest is still read, so a trailing comma is refused like "a,,b".
        const auto comma = text.find(',');
        const std::string_view item = trimmed(text.substr(0, comma));
        if (item.empty()) throw Refusal("an empty name in the list (the comma key is written comma)");
        std::optional<std::string> name;
        if (isPrintableUtf8(item)) name = names.canonical(item);
        // A name must read back as itself, so that a written list reads back the same.
        if (name && names.canonical(*name) != name) name.reset();
        if (!name) {
            std::string message = quoted(item) + " is not a key name or a pad: control";
            if (std::string hint = names.hint(item); !hint.empty()) message += " (" + hint + ")";
            throw Refusal(message + "; retrace --list-keys shows the names");
        }
        // Duplicates are compared by canonical name and the first keeps its place: where "left"
        // reads as "Left", "left, Space, Left" gives Left and Space.
        if (std::find(list.begin(), list.end(), *name) == list.end()) list.push_back(*name);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return list;
}

std::string bindingNamesText(const std::vector<std::string>& list) {
    std::string text;
    for (const std::string& name : list) text += (text.empty() ? "" : ", ") + name;
    return text;
}

}  // namespace retrace
