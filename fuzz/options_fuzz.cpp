// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer harness: the command-line parser (arguments separated by NUL bytes).
#include "parse_targets.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    retrace::fuzz::parseCommandLineInput(data, size);
    return 0;
}
