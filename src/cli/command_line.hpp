// SPDX-License-Identifier: GPL-2.0-or-later
// The command line: options from the one settings table, as "--name value"
// or "--name=value", with -h and -V for --help and --version.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "cli/binding_names.hpp"
#include "cli/setting_table.hpp"
#include "cli/settings.hpp"

namespace retrace {

// Parses the arguments after the program name onto `start` (the defaults,
// or the settings file's). Stops at an option that prints something instead
// of a run (--help, --version, --man-page, --bash-completion, --list-keys).
// A command line that cannot be used throws a Refusal in the usage form,
// saying which option is at fault and how. `given`, when there is one, is
// told each setting the command line gives, in its order.
Settings parseCommandLine(std::span<const std::string> args, const BindingNames& names, Settings start = {},
                          std::vector<GivenSetting>* given = nullptr);

// What to say of the settings the command line gave (`given`, as
// parseCommandLine told them) that the run of `settings` has no use for:
// "--fullscreen has no effect with --headless (there is no window)", one
// warning each, in their order.
std::vector<std::string> settingsWithoutEffect(const Settings& settings, const std::vector<GivenSetting>& given);

// The --help text, from the settings table.
std::string usageText();
// The --version text.
std::string versionText();

}  // namespace retrace
