// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer harness: the input-script parser.
#include "parse_targets.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    retrace::fuzz::parseScriptInput(data, size);
    return 0;
}
