// SPDX-License-Identifier: GPL-2.0-or-later
#include "failure/failure.hpp"

#include <cstdio>

namespace retrace {

// Through C's stdio, which the C++ streams keep in step with: the streams
// would more than double the browser page's code.
void report(const std::string& text, MessageForm form) {
    const std::string line = (form == MessageForm::AsIs ? "" : "retrace: ") + text + "\n";
    std::fputs(line.c_str(), stderr);
    if (form == MessageForm::Usage) std::fputs("Try 'retrace --help'.\n", stderr);
    std::fflush(stderr);
}

}  // namespace retrace
