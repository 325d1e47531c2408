// SPDX-License-Identifier: GPL-2.0-or-later
#include "machine/opl/own_chip.hpp"

#include <cstring>
#include <type_traits>

#include "machine/opl/opl2.hpp"

namespace retrace {
namespace {

// The chip as a value inside the interface: its state is its bytes, behind
// a tag that names the emulator and the size of its state.
class OwnChip final : public OplChip {
public:
    void write(std::uint8_t reg, std::uint8_t value) override { chip_.write(reg, value); }
    void generate(std::int16_t* out, std::size_t count) override { chip_.generate(out, count); }
    void reset() override { chip_ = Opl2{}; }

    std::string saveState() const override {
        std::string state = tag();
        state.append(reinterpret_cast<const char*>(&chip_), sizeof chip_);
        return state;
    }
    bool canRestoreState(std::string_view state) const override {
        return state.size() == tag().size() + sizeof(Opl2) && state.starts_with(tag());
    }
    bool restoreState(std::string_view state) override {
        if (!canRestoreState(state)) return false;
        std::memcpy(static_cast<void*>(&chip_), state.data() + tag().size(), sizeof chip_);
        return true;
    }

private:
    static_assert(std::is_trivially_copyable_v<Opl2>, "the chip's state is taken as its bytes");
    static std::string tag() { return "own-opl2-" + std::to_string(sizeof(Opl2)) + ":"; }
    Opl2 chip_;
};

}  // namespace

std::unique_ptr<OplChip> makeOwnChip() { return std::make_unique<OwnChip>(); }

}  // namespace retrace
