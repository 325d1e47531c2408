// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/user_folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/quoting.hpp"
#include "failure/failure.hpp"

namespace retrace {

namespace {

// Works out where a user's files go, trying one source after another: the XDG variable, then HOME,
// then the account's entry in the user database. Each is taken only if it begins with '/', and
// nullopt comes back when the last one fails too.
std::optional<std::filesystem::path> accountHome() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // A result of 0 with found still null means the user has no entry. The strings of entry lie in
    // buffer, so the path copies pw_dir before buffer goes.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        *found->pw_dir == '/')
        return std::filesystem::path(found->pw_dir);
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> homeFolder() {
    const char* home = std::getenv("HOME");
    if (home && *home == '/') return std::filesystem::path(home);
    std::optional<std::filesystem::path> account = accountHome();
    // A HOME that is set but relative says where the user meant the files
    // to go; that they go elsewhere is said, once in a run.
    static std::atomic<bool> said{false};
    // exchange() comes last, so the flag goes up only when a warning is due; an unset or empty
    // HOME stays silent.
    if (home && *home && !said.exchange(true))
        report("warning: HOME is " + quoted(home) + ", not an absolute path; it is not used, " +
               (account ? "and the account's home folder " + account->string() + " is used instead"
                        : std::string("and there is no home folder")));
    return account;
}

std::optional<std::filesystem::path> xdgBaseFolder(const char* variable, std::string_view belowHome) {
    const char* set = std::getenv(variable);
    if (set && *set == '/') return std::filesystem::path(set);
    const std::optional<std::filesystem::path> home = homeFolder();
    if (!home) return std::nullopt;
    return *home / belowHome;
}

}  // namespace retrace
