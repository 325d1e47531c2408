// SPDX-License-Identifier: GPL-2.0-or-later
// The page's keys: the browser's key events read through the key table
// (port/key_table.hpp), bound as the settings say (bind.*, keys), as the
// window reads SDL's. No browser here: the names are the DOM's
// KeyboardEvent.key and KeyboardEvent.code strings, so the rules can be
// read and tried alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/binding_names.hpp"
#include "cli/settings.hpp"
#include "port/controller.hpp"

namespace retrace {

// The names the page's settings take: the key table's keys, and the
// gamepad controls the window knows (the page reads no gamepad).
class PageBindingNames final : public BindingNames {
public:
    std::optional<std::string> canonical(std::string_view name) const override;
    std::string hint(std::string_view name) const override;
    std::string listing() const override;
};

class PageKeys {
public:
    explicit PageKeys(const BindingSettings& bindings = {});

    // The shift-state bits that the key with the DOM code `code` stands for
    // while held: the original keys their own, the bound keys theirs.
    std::uint8_t shiftBits(std::string_view code) const;
    // The port's meaning of the key with the DOM code `code`.
    PortKey portKey(std::string_view code, bool alt) const;
    // Whether the browser's own action for the key is to be held back while
    // the page has it (scrolling with the arrows and Space, the menu bar
    // with Alt, focus moving with Tab, find, help...). Reload (F5), the
    // developer tools (F12) and anything with the system's Meta key stay
    // the browser's.
    bool holdBack(std::string_view key, std::string_view code, bool meta) const;

    // The keys in force, by name, for the key help and the pause's text.
    const std::vector<std::string>& left() const { return left_; }
    const std::vector<std::string>& right() const { return right_; }
    const std::vector<std::string>& fire() const { return fire_; }
    const std::vector<std::string>& pause() const { return pause_; }

private:
    std::vector<std::string> left_, right_, fire_, pause_;
};

}  // namespace retrace
