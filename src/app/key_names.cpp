// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/key_names.hpp"

namespace retrace {

// Parses the name and prints it again, so that spellings of the same binding come out alike; a
// name that does not parse gives nothing.
std::optional<std::string> SdlBindingNames::canonical(std::string_view name) const {
    auto binding = parseBinding(name);
    if (!binding) return std::nullopt;
    return bindingName(*binding);
}

std::string SdlBindingNames::listing() const {
    std::string text;
    for (const std::string& name : allBindingNames()) text += name + "\n";
    return text;
}

BindingList bindingListOf(std::string_view text) {
    BindingList list;
    // Names that do not parse are skipped; the rest keep their order.
    for (const std::string& name : parseBindingNames(text, SdlBindingNames()))
        if (auto b = parseBinding(name)) list.push_back(*b);
    return list;
}

Bindings bindingsOf(const BindingSettings& settings) {
    auto list = [&settings](Action action) {
        BindingList bindings;
        for (const std::string& name : bindingNamesInForce(settings, action))
            if (auto b = parseBinding(name)) bindings.push_back(*b);
        return bindings;
    };
    // Filled by position, so this order has to match that of Bindings.
    return {list(Action::Left), list(Action::Right), list(Action::Fire), list(Action::Pause)};
}

}  // namespace retrace
