// SPDX-License-Identifier: GPL-2.0-or-later
#include "machine/opl/opl_chip.hpp"

#include <adplug/temuopl.h>
#include <adplug/wemuopl.h>

#include <algorithm>
#include <climits>

#include "machine/opl/nuked_chip.hpp"
#include "machine/opl/own_chip.hpp"
#include "machine/time.hpp"

namespace retrace {
namespace {

// Half of a sample, rounded to the nearest, ties to even.
constexpr std::int16_t halved(std::int16_t sample) {
    const int floor = sample >> 1;  // arithmetic shift: rounds down
    return std::int16_t((sample & 1) && (floor & 1) ? floor + 1 : floor);
}

// An AdPlug emulator that renders mono 16-bit samples at the chip's rate and
// writes its registers at once: DOSBox's (CWemuopl) and MAME's (CTemuopl, a
// single YM3812; CEmuopl would start as a dual OPL2 at half level).
//
// MAME's emulator puts out twice the level of the other two for the same
// registers (6 dB: a shot peaks at 15 753 where Nuked's and DOSBox's peak
// at 7 843 and 7 860), so its samples are halved: the three play equally loud.
template <class Emulator, bool HALVED = false>
class AdplugChip final : public OplChip {
public:
    AdplugChip() : opl_(int(OPL_SAMPLE_RATE), true, false) { opl_.init(); }

    void write(std::uint8_t reg, std::uint8_t value) override { opl_.write(reg, value); }

    void generate(std::int16_t* out, std::size_t count) override {
        while (count > 0) {
            int n = int(std::min<std::size_t>(count, 1 << 14));
            opl_.update(out, n);
            if constexpr (HALVED)
                for (int i = 0; i < n; ++i) out[i] = halved(out[i]);
            out += n;
            count -= std::size_t(n);
        }
    }

private:
    Emulator opl_;
};

}  // namespace

std::string_view oplEmulatorName(OplEmulator emulator) {
    for (const OplEmulatorName& e : OPL_EMULATORS)
        if (e.emulator == emulator) return e.name;
    return "?";
}

std::unique_ptr<OplChip> makeOplChip(OplEmulator emulator) {
    switch (emulator) {
    case OplEmulator::Own:
        return makeOwnChip();
    case OplEmulator::Nuked:
        return makeNukedChip();
    case OplEmulator::Dosbox:
        return std::make_unique<AdplugChip<CWemuopl>>();
    case OplEmulator::Mame:
        return std::make_unique<AdplugChip<CTemuopl, true>>();
    }
    return nullptr;
}

}  // namespace retrace
