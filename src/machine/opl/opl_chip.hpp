// SPDX-License-Identifier: GPL-2.0-or-later
// The emulated OPL2 behind the ports, run at the chip's own rate
// (49 716 Hz), one mono 16-bit sample at a time: our own (the default), or a
// chip emulator from AdPlug.
//
// Every emulator here applies a register write at once, before the next
// sample it generates, so a write made at sample position n is heard from
// sample n on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace retrace {

enum class OplEmulator {
    Own,     // ours (opl2.hpp): Nuked's sound, sample for sample, at many times its speed (the default)
    Nuked,   // Nuked OPL3 in its OPL2-compatible mode, the reference ours is measured against
    Dosbox,  // DOSBox's OPL emulator (AdPlug's "woody")
    Mame,    // Tatsuyuki Satoh's YM3812 emulator from MAME
};

// Every emulator by the name the settings and messages give it, the default
// first.
struct OplEmulatorName {
    std::string_view name;
    OplEmulator emulator;
};
inline constexpr OplEmulatorName OPL_EMULATORS[] = {{"own", OplEmulator::Own},
                                                    {"nuked", OplEmulator::Nuked},
                                                    {"dosbox", OplEmulator::Dosbox},
                                                    {"mame", OplEmulator::Mame}};

std::string_view oplEmulatorName(OplEmulator emulator);

class OplChip {
public:
    virtual ~OplChip() = default;
    // One register write (the register's number 00h..FFh and its value).
    virtual void write(std::uint8_t reg, std::uint8_t value) = 0;
    // The next `count` samples of the chip's output, mono, at OPL_SAMPLE_RATE.
    virtual void generate(std::int16_t* out, std::size_t count) = 0;
};

// A freshly reset chip of the given emulator.
std::unique_ptr<OplChip> makeOplChip(OplEmulator emulator);

}  // namespace retrace
