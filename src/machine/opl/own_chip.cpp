// SPDX-License-Identifier: GPL-2.0-or-later
#include "machine/opl/own_chip.hpp"

#include "machine/opl/opl2.hpp"

namespace retrace {
namespace {

// The chip as a value inside the interface.
class OwnChip final : public OplChip {
public:
    void write(std::uint8_t reg, std::uint8_t value) override { chip_.write(reg, value); }
    void generate(std::int16_t* out, std::size_t count) override { chip_.generate(out, count); }

private:
    Opl2 chip_;
};

}  // namespace

std::unique_ptr<OplChip> makeOwnChip() { return std::make_unique<OwnChip>(); }

}  // namespace retrace
