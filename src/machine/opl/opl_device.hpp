// SPDX-License-Identifier: GPL-2.0-or-later
// The OPL2 on the port bus: 388h latches a register number on write and
// reads as the status register, 389h writes the latched register.
//
// Sound is rendered on the machine's time: before a write is applied, the
// chip renders every sample due up to the machine time at which the write is
// made (oplSamplesAt(now)), so each write takes effect at its own sample.
// The owner renders at every refresh beginning and at the end of the run;
// over any run exactly oplSamplesAt(end) samples come out.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/machine.hpp"
#include "machine/opl/opl_chip.hpp"

namespace retrace {

constexpr std::uint16_t OPL_ADDRESS_PORT = 0x388;
constexpr std::uint16_t OPL_DATA_PORT = 0x389;

// One register write as it reached the chip.
struct OplWrite {
    Dots time;             // machine time of the write
    std::int64_t refresh;  // the refresh being shown then
    std::int64_t sample;   // the first sample that hears it
    std::uint8_t reg;
    std::uint8_t value;
};

class OplWriteSink {
public:
    virtual ~OplWriteSink() = default;
    virtual void registerWritten(const OplWrite& write) = 0;
};

class OplSampleSink {
public:
    virtual ~OplSampleSink() = default;
    // The next `count` samples of the chip, at OPL_SAMPLE_RATE; `first` is the
    // index of samples[0] since machine time 0.
    virtual void samplesRendered(std::int64_t first, const std::int16_t* samples, std::size_t count) = 0;
};

// What the device holds besides its sinks, as one value: a part of a
// snapshot of the machine (the time line's).
struct OplDeviceState {
    std::uint8_t address = 0;
    std::int64_t rendered = 0;
    std::int64_t writes = 0;
    // The chip's own (OplChip::saveState): empty without a chip, or when its
    // state cannot be taken.
    std::string chip;
    bool operator==(const OplDeviceState&) const = default;
};

// The state as bytes (a snapshot's), and back: nothing when they are not one.
std::string deviceStateBytes(const OplDeviceState& state);
std::optional<OplDeviceState> deviceStateOf(std::string_view bytes);

class OplDevice final : public PortDevice {
public:
    // Without a chip nothing is rendered (no one listens), but the sample
    // count runs on and every write still reaches the write sinks.
    OplDevice(Machine& machine, std::unique_ptr<OplChip> chip);
    ~OplDevice() override;
    OplDevice(const OplDevice&) = delete;
    OplDevice& operator=(const OplDevice&) = delete;

    // Puts the device behind ports 388h and 389h; the destructor takes it off.
    void attachToPorts();

    void addWriteSink(OplWriteSink* sink) { writeSinks_.push_back(sink); }
    void addSampleSink(OplSampleSink* sink) { sampleSinks_.push_back(sink); }
    void clearSinks();

    // Renders up to sample `target` (no further than what is due).
    void renderTo(std::int64_t target);
    // Renders every sample due at the machine's current time.
    void renderToNow() { renderTo(oplSamplesAt(machine_.now())); }
    std::int64_t samplesRendered() const { return rendered_; }
    std::int64_t writes() const { return writes_; }
    bool hasChip() const { return chip_ != nullptr; }

    // The whole state, and the state put back. A device can be put back to a
    // state when it has no chip (nobody listens), when the state is that of a
    // fresh chip (no sample and no write yet: the chip is reset), or when its
    // chip takes the state's; restore() changes nothing when it cannot.
    OplDeviceState state() const;
    bool canRestore(const OplDeviceState& state) const;
    bool restore(const OplDeviceState& state);
    // For a chip that cannot be put back (its emulator keeps no state):
    // the counts and the address are, and the chip plays on as it stands,
    // so that the sound goes on at once rather than after a gap.
    void restoreCounts(const OplDeviceState& state);

    // While not heard (a stretch of time re-run unseen), the chip renders and
    // takes its writes as ever, but no sink is told.
    void setHeard(bool heard) { heard_ = heard; }
    bool heard() const { return heard_; }

    void portWrite(std::uint16_t port, std::uint8_t value) override;
    std::uint8_t portRead(std::uint16_t port) override;

private:
    Machine& machine_;
    std::unique_ptr<OplChip> chip_;
    bool attached_ = false;
    bool heard_ = true;
    std::uint8_t address_ = 0;
    std::int64_t rendered_ = 0;
    std::int64_t writes_ = 0;
    std::vector<std::int16_t> buffer_;
    std::vector<OplWriteSink*> writeSinks_;
    std::vector<OplSampleSink*> sampleSinks_;
};

}  // namespace retrace
