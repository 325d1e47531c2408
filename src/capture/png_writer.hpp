// Screenshots: the screen as a 320 × 200 indexed-colour PNG whose pixel
// values are the palette indices and whose palette is the DAC's, each 6-bit
// level v written as round(v × 255 / 63).
#pragma once

#include <cstdint>
#include <string>

#include "machine/machine.hpp"
#include "picture/colour.hpp"

namespace retrace {

// Writes the machine's screen; on failure returns false with the system's reason in *error.
bool writeScreenPng(const std::string& path, const Machine& machine, std::string* error);
// Writes an 8-bit RGBA image of width × height pixels, row by row.
bool writeRgbaPng(const std::string& path, int width, int height, const std::uint8_t* rgba, std::string* error);

}  // namespace retrace
