// SPDX-License-Identifier: GPL-2.0-or-later
// Decimal numbers as the command line and the scripts write them: digits
// only, no sign, no spaces.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace retrace {

// The value of a decimal number 0..max; nothing when it has anything but
// digits or is larger than max.
inline std::optional<std::uint64_t> parseDecimal(std::string_view text, std::uint64_t max) {
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || value > max) return std::nullopt;
    return value;
}

}  // namespace retrace
