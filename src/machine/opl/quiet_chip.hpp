// SPDX-License-Identifier: GPL-2.0-or-later
// An OPL2 emulator asleep while nobody listens: the page's until its sound
// runs (the browser lets it start at the first key), while it is muted or
// paused, and in a stop=N run; the window's without a sound device while no
// video is being recorded. Every register write still reaches the chip, so
// it sounds right from the moment it wakes; only its samples, which nobody
// would hear, are not computed (the sample count runs on in the OPL device
// as ever).
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include "machine/opl/opl_chip.hpp"

namespace retrace {

class QuietChip final : public OplChip {
public:
    explicit QuietChip(std::unique_ptr<OplChip> chip) : chip_(std::move(chip)) {}

    void setAwake(bool awake) { awake_ = awake; }
    bool awake() const { return awake_; }

    void write(std::uint8_t reg, std::uint8_t value) override { chip_->write(reg, value); }
    void generate(std::int16_t* out, std::size_t count) override {
        if (awake_) chip_->generate(out, count);
        else std::fill(out, out + count, std::int16_t(0));
    }
    // Whether it sleeps is the run's to say, at every refresh: not part of its state.
    void reset() override { chip_->reset(); }
    std::string saveState() const override { return chip_->saveState(); }
    bool canRestoreState(std::string_view state) const override { return chip_->canRestoreState(state); }
    bool restoreState(std::string_view state) override { return chip_->restoreState(state); }

private:
    std::unique_ptr<OplChip> chip_;
    bool awake_ = false;
};

}  // namespace retrace
