// SPDX-License-Identifier: GPL-2.0-or-later
// The one table of settings: every command-line option and every key of the
// settings file, with its values, its help and what it sets. --help, the
// settings file, --set, the manual page and the shell completion all come
// from it, so they cannot disagree.
//
// A value that cannot be used throws a Refusal saying what is wrong with it;
// the command line puts the option in front, the settings file its name and
// line.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "cli/binding_names.hpp"
#include "cli/settings.hpp"

namespace retrace {

// What a value is applied to; the names of keys and gamepad controls are the host's.
struct SettingTarget {
    Settings& settings;
    const BindingNames& names;
};

// Which runs a setting matters to: only a window, any run, or none (it
// says what to do instead of a run, or where the settings come from).
enum class SettingScope { Window, Run, Program };

struct SettingSpec {
    std::string_view key;        // the settings-file key ("scale"); empty: command line only
    std::string_view flag;       // the option ("--scale"); empty: the file and --set only
    std::string_view flagValue;  // the value the option gives, when it takes none ("yes", "no")
    std::string_view values;     // what a value may be ("auto|1..16", "FILE", "N:FILE", "yes|no")
    std::string_view help;       // what the setting does
    std::string_view flagHelp;   // what the option does, where `help` reads wrong for it
    // Applies a value; throws a Refusal with what is wrong.
    void (*apply)(SettingTarget& target, const std::string& value);
    // A key's value in force, as a settings file writes it.
    std::string (*current)(const Settings& settings);
    SettingScope scope = SettingScope::Program;

    bool takesValue() const { return flagValue.empty() && !values.empty(); }
    std::string_view optionHelp() const { return flagHelp.empty() ? help : flagHelp; }
};

// Every setting: the command line's options in the order --help lists them,
// the file's keys in the order a written file lists them.
std::span<const SettingSpec> settingTable();
const SettingSpec* findKey(std::string_view key);
const SettingSpec* findFlag(std::string_view flag);

// The option or key nearest to a mistyped one (at most two letters off), or
// empty: "--scael" -> "--scale".
std::string_view nearestFlag(std::string_view flag);
std::string_view nearestKey(std::string_view key);

// A setting as the command line gave it: the row, and how it was named
// ("--fullscreen", "--set fullscreen").
struct GivenSetting {
    const SettingSpec* row;
    std::string as;
};

// A key's value applied, as the settings file and --set give it; throws
// a Refusal ("KEY: what is wrong", "KEY needs a value (VALUES)").
void applyKey(SettingTarget& target, const SettingSpec& key, std::string_view value);
// "KEY=VALUE" (--set); throws a Refusal.
void applySetting(SettingTarget& target, std::string_view setting);

}  // namespace retrace
