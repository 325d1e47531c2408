// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer harness: the settings-file parser, and writing the settings back.
#include "parse_targets.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    retrace::fuzz::parseSettingsInput(data, size);
    return 0;
}
