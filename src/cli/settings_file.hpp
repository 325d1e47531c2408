// SPDX-License-Identifier: GPL-2.0-or-later
// The settings file: the window, sound and key choices a player keeps
// between runs, as "key = value" lines with "#" comments, in
// $XDG_CONFIG_HOME/retrace/retrace.conf (~/.config/retrace/retrace.conf) or
// the file --config names. Its keys are the settings table's; the command
// line overrides it. It holds nothing that changes the game's ticks.
//
// A file that cannot be used throws a Refusal that is said as it is (its
// form AsIs): "FILE:LINE: what is wrong", or "FILE: reason" when it cannot
// be read.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cli/setting_table.hpp"

namespace retrace {

using WarningHandler = std::function<void(const std::string& warning)>;

// $XDG_CONFIG_HOME/retrace/retrace.conf, with ~/.config for an unset, empty
// or relative XDG_CONFIG_HOME; nothing when no home folder is known.
std::optional<std::string> defaultConfigPath();

// Applies the settings in `text`, read from `path` (for the messages).
// Unknown keys are reported through `warn` as "PATH:LINE: unknown key 'K'
// (line ignored)" and skipped; anything else that is wrong throws a Refusal.
void applySettingsText(std::string_view text, const std::string& path, SettingTarget& target,
                       const WarningHandler& warn);

// Reads the file line by line and applies it; throws a Refusal.
void applySettingsFile(const std::string& path, SettingTarget& target, const WarningHandler& warn);

// A new settings file: every key with its value in force, each under a
// comment saying what it does and what it takes.
std::string settingsText(const Settings& settings);

// The file `old` with the settings in force: every line of a known key
// takes its value in force; comments, blank lines and unknown keys stay as
// they are; keys the file lacks are added at the end with their comments.
std::string updatedSettingsText(std::string_view old, const Settings& settings);

}  // namespace retrace
