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
#include <string>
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
    // Back to the state of a freshly made chip.
    virtual void reset() = 0;

    // The chip's whole state as bytes, for the snapshots of a run's time
    // line; empty for an emulator whose state cannot be taken (AdPlug's), so
    // that a jump back in time re-runs its chip from a reset instead.
    virtual std::string saveState() const { return {}; }
    // Whether `state` is one this chip can be put back to.
    virtual bool canRestoreState(std::string_view /*state*/) const { return false; }
    // Puts back a state that saveState gave; false (the chip as it was) for
    // one that canRestoreState refuses.
    virtual bool restoreState(std::string_view /*state*/) { return false; }
};

// A freshly reset chip of the given emulator.
std::unique_ptr<OplChip> makeOplChip(OplEmulator emulator);

}  // namespace retrace
