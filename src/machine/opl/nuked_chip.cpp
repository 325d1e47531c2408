// SPDX-License-Identifier: GPL-2.0-or-later
#include "machine/opl/nuked_chip.hpp"

#include "machine/time.hpp"

extern "C" {
#include <adplug/nukedopl.h>
}

namespace retrace {
namespace {

// Puts the Nuked OPL3 emulator behind the OplChip interface. Register writes go straight to the
// chip, and generate() steps it once for each sample wanted, keeping one channel of the stereo
// frame.
class NukedChip final : public OplChip {
public:
    // The reset also sets the sample rate, so it must come before any generate().
    NukedChip() : chip_(std::make_unique<opl3_chip>()) { OPL3_Reset(chip_.get(), OPL_SAMPLE_RATE); }

    void write(std::uint8_t reg, std::uint8_t value) override { OPL3_WriteReg(chip_.get(), reg, value); }
    void reset() override { OPL3_Reset(chip_.get(), OPL_SAMPLE_RATE); }

    void generate(std::int16_t* out, std::size_t count) override {
        Bit16s frame[2];
        for (std::size_t i = 0; i < count; ++i) {
            OPL3_Generate(chip_.get(), frame);
            out[i] = frame[0];
        }
    }

private:
    std::unique_ptr<opl3_chip> chip_;  // large (its write buffer), so on the heap
};

}  // namespace

std::unique_ptr<OplChip> makeNukedChip() { return std::make_unique<NukedChip>(); }

}  // namespace retrace
