#include "machine/opl/opl_chip.hpp"

#include <adplug/temuopl.h>
#include <adplug/wemuopl.h>

#include <algorithm>
#include <climits>

#include "machine/opl/nuked_chip.hpp"
#include "machine/time.hpp"

namespace retrace {
namespace {

// An AdPlug emulator that renders mono 16-bit samples at the chip's rate and
// writes its registers at once: DOSBox's (CWemuopl) and MAME's (CTemuopl, a
// single YM3812; CEmuopl would start as a dual OPL2 at half level).
template <class Emulator>
class AdplugChip final : public OplChip {
public:
    AdplugChip() : opl_(int(OPL_SAMPLE_RATE), true, false) { opl_.init(); }

    void write(std::uint8_t reg, std::uint8_t value) override { opl_.write(reg, value); }

    void generate(std::int16_t* out, std::size_t count) override {
        while (count > 0) {
            int n = int(std::min<std::size_t>(count, 1 << 14));
            opl_.update(out, n);
            out += n;
            count -= std::size_t(n);
        }
    }

private:
    Emulator opl_;
};

}  // namespace

std::optional<OplEmulator> parseOplEmulator(std::string_view name) {
    if (name == "nuked") return OplEmulator::Nuked;
    if (name == "dosbox") return OplEmulator::Dosbox;
    if (name == "mame") return OplEmulator::Mame;
    return std::nullopt;
}

const char* oplEmulatorName(OplEmulator emulator) {
    switch (emulator) {
    case OplEmulator::Nuked: return "nuked";
    case OplEmulator::Dosbox: return "dosbox";
    case OplEmulator::Mame: return "mame";
    }
    return "?";
}

std::unique_ptr<OplChip> makeOplChip(OplEmulator emulator) {
    switch (emulator) {
    case OplEmulator::Nuked: return makeNukedChip();
    case OplEmulator::Dosbox: return std::make_unique<AdplugChip<CWemuopl>>();
    case OplEmulator::Mame: return std::make_unique<AdplugChip<CTemuopl>>();
    }
    return nullptr;
}

}  // namespace retrace
