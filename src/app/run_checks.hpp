// SPDX-License-Identifier: GPL-2.0-or-later
// Everything that can refuse a run, done before any output is opened: the
// input script is read, the options are checked against each other, and
// every output path is checked, so that a run that cannot start has not
// truncated or created anything.
#pragma once

#include <optional>

#include "cli/script.hpp"
#include "cli/settings.hpp"
#include "machine/machine.hpp"

namespace retrace {

struct RunPlan {
    std::optional<InputScript> script;
    MachineConfig machine;
    // A headless run that only its script can end: once the script has been
    // played and every key it typed has been read, the run is ending, so
    // that a typed Escape the game never read (a full keyboard buffer, a
    // flush) cannot leave it running for ever.
    bool endWhenScriptDone = false;
    // The refreshes the run will take, when known (a video's progress line).
    std::optional<std::int64_t> expectedRefreshes;
};

// The plan of the run; throws a Refusal when it cannot start. `settingsFile`
// is the settings file that was read, if any.
RunPlan planRun(const Settings& settings, const std::optional<std::string>& settingsFile);

// The local time of day now, in hundredths since midnight.
std::int64_t localTimeOfDayHundredths();

}  // namespace retrace
