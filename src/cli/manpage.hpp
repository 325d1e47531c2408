// SPDX-License-Identifier: GPL-2.0-or-later
// The manual page and the bash completion, generated from the option table
// and the settings keys, so that they always agree with --help.
#pragma once

#include <string>

namespace retrace {

// retrace(6) in roff (man macros).
std::string manPageText();

// A bash completion script for the options and their values.
std::string bashCompletionText();

}  // namespace retrace
