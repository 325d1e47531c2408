// SPDX-License-Identifier: GPL-2.0-or-later
// The program around the game: from the command line to the exit status
// (failure/failure.hpp: EXIT_NORMAL, EXIT_FAILED, EXIT_USAGE, ...). Whatever
// refuses the run is reported here, once, and decides the status.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "cli/settings.hpp"
#include "failure/failure.hpp"
#include "session/session.hpp"

namespace retrace {

// Parses the arguments (without the program name) and runs; returns the exit status.
int runCommandLine(std::span<const std::string> args);

// What runs on the machine: runProgram, or a stand-in in tests.
using ProgramFunction = Session::Program;

// Runs the program as the settings say; returns the exit status.
// `settingsFile` is the settings file the settings were read from, if any
// (no output may be written over it).
int runRetrace(const Settings& settings, ProgramFunction program = nullptr,
               const std::optional<std::string>& settingsFile = std::nullopt);

}  // namespace retrace
