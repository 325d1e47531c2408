// SPDX-License-Identifier: GPL-2.0-or-later
// The desktop icon, drawn from the game's own sprites: the sprites are built
// on a headless machine as at start-up, and one alien is written scaled up
// by a whole factor and centred on a transparent square, as an RGBA PNG.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "failure/failure.hpp"

namespace retrace {

struct IconImage {
    int size = 0;
    std::vector<std::uint8_t> rgba;  // size × size pixels, 4 bytes each, row by row
};

// The icon at the given size, 1 pixel square or more (--render-icon draws
// them from ICON_MIN_SIZE to ICON_MAX_SIZE).
IconImage renderIcon(int size);

// Writes an RGBA PNG through writeFileAtomically: complete, or the file as
// it was; on failure "PATH: cannot write: REASON".
std::optional<Failure> writeIconPng(const std::string& path, const IconImage& icon);

}  // namespace retrace
