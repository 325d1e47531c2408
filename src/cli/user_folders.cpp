// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/user_folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace retrace {

// Finds a user's base folders from the environment, falling back on the account database for the
// home folder. Only values starting with '/' are accepted, so an empty or relative variable counts
// as unset.
std::optional<std::filesystem::path> homeFolder() {
    const char* home = std::getenv("HOME");
    if (home && *home == '/') return std::filesystem::path(home);
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // A missing account also returns 0, with `found` left null, hence both tests.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        *found->pw_dir == '/')
        return std::filesystem::path(found->pw_dir);
    return std::nullopt;
}

std::optional<std::filesystem::path> xdgBaseFolder(const char* variable, std::string_view belowHome) {
    const char* set = std::getenv(variable);
    if (set && *set == '/') return std::filesystem::path(set);
    const std::optional<std::filesystem::path> home = homeFolder();
    if (!home) return std::nullopt;
    return *home / belowHome;
}

}  // namespace retrace
