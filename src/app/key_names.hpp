// SPDX-License-Identifier: GPL-2.0-or-later
// The names of keys and gamepad controls for the settings: the window
// host's (SDL's), handed to the command line and the settings file.
#pragma once

#include "cli/binding_names.hpp"
#include "host/sdl/bindings.hpp"
#include "port/key_table.hpp"

namespace retrace {

class SdlBindingNames final : public BindingNames {
public:
    std::optional<std::string> canonical(std::string_view name) const override;
    std::string hint(std::string_view name) const override { return keyNameHint(name); }
    std::string listing() const override;
};

// The bindings the window host reads, from the names in force.
Bindings bindingsOf(const BindingSettings& settings);
// A list as the settings write it ("x, Up, pad:a"); throws a Refusal.
BindingList bindingListOf(std::string_view text);

}  // namespace retrace
