// SPDX-License-Identifier: GPL-2.0-or-later
// Screenshots: the screen as a 320 × 200 indexed-colour PNG whose pixel
// values are the palette indices and whose palette is the DAC's, each 6-bit
// level v written as round(v × 255 / 63). And RGBA images (the icon).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "failure/failure.hpp"
#include "machine/machine.hpp"
#include "picture/colour.hpp"

namespace retrace {

// The machine's screen as the bytes of a PNG file.
std::string screenPng(const Machine& machine);
// An 8-bit RGBA image of width × height pixels, row by row, as the bytes of a PNG file.
std::string rgbaPng(int width, int height, const std::uint8_t* rgba);

// Writes the machine's screen through writeFileAtomically (complete or not
// at all); on failure "PATH: cannot write: REASON".
std::optional<Failure> writeScreenPng(const std::string& path, const Machine& machine);

}  // namespace retrace
