// SPDX-License-Identifier: GPL-2.0-or-later
// The names of the keys and gamepad controls that bind.left, bind.right and
// bind.fire list. The command line and the settings file only split and
// check the lists; which names exist is the window host's to say (they are
// SDL's), so the composition root hands the parser a BindingNames.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/settings.hpp"

namespace retrace {

class BindingNames {
public:
    virtual ~BindingNames() = default;
    // The name as it is written back ("left" -> "Left"); nothing when it
    // names no key and no gamepad control.
    virtual std::optional<std::string> canonical(std::string_view name) const = 0;
    // A hint for a name that is not known ("the key is called Return"); empty when there is none.
    virtual std::string hint(std::string_view /*name*/) const { return {}; }
    // Every name there is, one a line, for --list-keys.
    virtual std::string listing() const = 0;
};

// Which list: what moves left (Ctrl), right (Alt), fires (right Shift), or
// pauses the game (the port's own pause, never seen by the game).
enum class Action { Left, Right, Fire, Pause };

// The list of `action` as set, else its default for the key set chosen:
// the D-pad and the left stick move, A and B fire; with the arrows the Left
// and Right arrows and Space come first; P and Pause pause.
std::vector<std::string> bindingNamesInForce(const BindingSettings& bindings, Action action);

// A list as written: names separated by commas, "comma" and "hash" for the
// "," and "#" keys; an empty text is an empty list. Each name must be
// printable UTF-8 and known to `names`; the list holds each binding once,
// by its canonical name. Throws a Refusal naming the item at fault.
std::vector<std::string> parseBindingNames(std::string_view text, const BindingNames& names);

// The list as parseBindingNames reads it back.
std::string bindingNamesText(const std::vector<std::string>& list);

}  // namespace retrace
