// SPDX-License-Identifier: GPL-2.0-or-later
#include "machine/opl/opl_device.hpp"

#include <cstring>

#include <algorithm>

namespace retrace {

namespace {
// Samples rendered per call of the chip: a refresh is about 709.
constexpr std::size_t RENDER_CHUNK = 4096;
}  // namespace

OplDevice::OplDevice(Machine& machine, std::unique_ptr<OplChip> chip)
    : machine_(machine), chip_(std::move(chip)), buffer_(RENDER_CHUNK) {}

// The port bus keeps bare pointers to this device, so they must be taken off before it dies, and
// the machine has to outlive it.
OplDevice::~OplDevice() {
    if (attached_) {
        machine_.ports().detach(OPL_ADDRESS_PORT);
        machine_.ports().detach(OPL_DATA_PORT);
    }
}

void OplDevice::attachToPorts() {
    machine_.ports().attach(OPL_ADDRESS_PORT, this);
    machine_.ports().attach(OPL_DATA_PORT, this);
    attached_ = true;
}

void OplDevice::clearSinks() {
    writeSinks_.clear();
    sampleSinks_.clear();
}

// Works in chunks no larger than the buffer: from 0 to 10000 the chip is asked for 4096, 4096 and
// 1808 samples. A target already reached renders nothing, so the count never runs backwards here.
void OplDevice::renderTo(std::int64_t target) {
    if (!chip_) {
        rendered_ = std::max(rendered_, target);
        return;
    }
    while (rendered_ < target) {
        std::size_t n = std::size_t(std::min<std::int64_t>(target - rendered_, RENDER_CHUNK));
        chip_->generate(buffer_.data(), n);
        // Sinks are told before the count moves on, because rendered_ is still the index of the
        // chunk's first sample.
        if (heard_)
            for (OplSampleSink* sink : sampleSinks_) sink->samplesRendered(rendered_, buffer_.data(), n);
        rendered_ += std::int64_t(n);
    }
}

void OplDevice::portWrite(std::uint16_t port, std::uint8_t value) {
    if (port == OPL_ADDRESS_PORT) {
        address_ = value;
        return;
    }
    if (port != OPL_DATA_PORT) return;
    // Everything before this instant sounds with the registers as they were.
    renderToNow();
    if (chip_) chip_->write(address_, value);
    ++writes_;
    // The write is already applied and counted here, so an unheard stretch leaves the same state
    // as a heard one.
    if (!heard_) return;
    OplWrite write{machine_.now(), machine_.refresh(), oplSamplesAt(machine_.now()), address_, value};
    for (OplWriteSink* sink : writeSinks_) sink->registerWritten(write);
}

OplDeviceState OplDevice::state() const {
    OplDeviceState state{address_, rendered_, writes_, {}};
    if (chip_) state.chip = chip_->saveState();
    return state;
}

namespace {
// A chip that has rendered nothing and been written nothing is as a reset one.
bool fresh(const OplDeviceState& state) { return state.rendered == 0 && state.writes == 0; }
}  // namespace

bool OplDevice::canRestore(const OplDeviceState& state) const {
    // The fresh case comes first because it needs only a reset, so even a chip that saves no state
    // can go back to the start.
    return !chip_ || fresh(state) || (!state.chip.empty() && chip_->canRestoreState(state.chip));
}

std::string deviceStateBytes(const OplDeviceState& s) {
    // Layout: byte 0 the address, 1 to 8 the sample count, 9 to 16 the write count, both in the
    // host's byte order, then the chip's state to the end.
    std::string bytes(1 + 8 + 8, '\0');
    bytes[0] = char(s.address);
    std::memcpy(&bytes[1], &s.rendered, 8);
    std::memcpy(&bytes[9], &s.writes, 8);
    return bytes + s.chip;
}

std::optional<OplDeviceState> deviceStateOf(std::string_view bytes) {
    // Exactly 17 bytes is valid and gives an empty chip state.
    if (bytes.size() < 17) return std::nullopt;
    OplDeviceState s;
    s.address = std::uint8_t(bytes[0]);
    std::memcpy(&s.rendered, &bytes[1], 8);
    std::memcpy(&s.writes, &bytes[9], 8);
    s.chip = std::string(bytes.substr(17));
    return s;
}

void OplDevice::restoreCounts(const OplDeviceState& state) {
    address_ = state.address;
    rendered_ = state.rendered;
    writes_ = state.writes;
}

bool OplDevice::restore(const OplDeviceState& state) {
    if (!canRestore(state)) return false;
    if (chip_) {
        if (fresh(state)) chip_->reset();
        else if (!chip_->restoreState(state.chip)) return false;
    }
    // Set only once the chip has accepted its state, so a refusal leaves the counts alone. A fresh
    // state may still carry a latched address, as latching is not counted as a write.
    address_ = state.address;
    rendered_ = state.rendered;
    writes_ = state.writes;
    return true;
}

// The status register: no timer is ever started, so none has expired.
std::uint8_t OplDevice::portRead(std::uint16_t) { return 0; }

}  // namespace retrace
