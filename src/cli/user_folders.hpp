// SPDX-License-Identifier: GPL-2.0-or-later
// Where a user's files go by default: the home folder and the XDG base
// folders below it (settings in XDG_CONFIG_HOME, the best score in
// XDG_STATE_HOME).
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace retrace {

// HOME when it is an absolute path, else the account's home folder;
// nothing when neither is known. A HOME that is set but not absolute is
// said to be ignored, once in a run (a warning on stderr).
std::optional<std::filesystem::path> homeFolder();

// The XDG base folder named by `variable` when it holds an absolute path (a
// relative one is ignored, as the XDG rules say), else `belowHome` in the
// home folder (".config", ".local/state"); nothing without a home folder.
std::optional<std::filesystem::path> xdgBaseFolder(const char* variable, std::string_view belowHome);

}  // namespace retrace
