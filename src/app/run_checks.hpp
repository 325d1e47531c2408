// SPDX-License-Identifier: GPL-2.0-or-later
// Everything that can refuse a run, done before any output is opened: the
// input script is read, the options are checked against each other, and
// every output path is checked, so that a run that cannot start has not
// truncated or created anything.
#pragma once

#include <optional>

#include "cli/settings.hpp"
#include "session/session.hpp"

namespace retrace {

struct RunPlan {
    SessionSetup session;  // the machine, the script and who gives the keys
    // The refreshes the run will take, when known (a video's progress line).
    std::optional<std::int64_t> expectedRefreshes;
    // The file the best score is kept in, if any.
    std::optional<std::string> highScorePath;
};

// The plan of the run; throws a Refusal when it cannot start. `settingsFile`
// is the settings file that was read, if any.
RunPlan planRun(const Settings& settings, const std::optional<std::string>& settingsFile);

}  // namespace retrace
