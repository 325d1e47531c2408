// SPDX-License-Identifier: GPL-2.0-or-later
// The program around the game: from the command line to the exit status.
//
// Exit status: 0 after a normal end (Escape, --refreshes, window closed,
// SIGINT/SIGTERM/SIGHUP/SIGQUIT), 1 when no window can be opened or the
// display connection is lost (or on an unexpected failure), 2 for a bad command line, script or file (before anything
// starts), 3 when a --check fails, 255 after the game's fatal error.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "cli/settings.hpp"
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

// Reports a problem of the command line on stderr, with the pointer to --help.
void usageProblem(const std::string& text);

}  // namespace retrace
