// SPDX-License-Identifier: GPL-2.0-or-later
// Helpers for the sound tests: a recorder of port traffic, a collector of
// rendered samples, WAV and DRO readers, and simple measures of a signal.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "machine/opl/opl_chip.hpp"
#include "machine/opl/opl_device.hpp"
#include "machine/port_bus.hpp"

namespace retrace::test {

// Records every byte that goes through the ports it is attached to.
class PortRecorder final : public PortDevice {
public:
    struct Event {
        bool out;
        std::uint16_t port;
        std::uint8_t value;
    };
    struct RegisterWrite {
        std::uint8_t reg, value;
        bool operator==(const RegisterWrite&) const = default;
    };

    void portWrite(std::uint16_t port, std::uint8_t value) override { events.push_back({true, port, value}); }
    std::uint8_t portRead(std::uint16_t port) override {
        events.push_back({false, port, 0});
        return 0;
    }

    // The events as register writes; fails the test unless each write is
    // exactly: out 388h, six reads of 388h, out 389h, 35 reads of 388h.
    std::vector<RegisterWrite> registerWrites() const;
    void clear() { events.clear(); }

    std::vector<Event> events;
};

// Keeps every sample rendered, checking that the blocks follow each other.
class SampleCollector final : public OplSampleSink {
public:
    void samplesRendered(std::int64_t first, const std::int16_t* samples, std::size_t count) override;
    std::vector<std::int16_t> samples;
    std::vector<std::size_t> blockSizes;
    bool contiguous = true;
};

struct WavData {
    int rate = 0, channels = 0;
    std::int64_t frames = 0;  // as the header says
    std::vector<std::int16_t> samples;
};
// Reads a WAV through libsndfile; fails the test if it cannot be read.
WavData readWav(const std::string& path);

// What AdPlug's own DRO 2.0 loader makes of a capture.
struct DroPlayback {
    bool loaded = false;
    bool allConsumed = false;      // every pair was played
    unsigned long songLength = 0;  // CPlayer::songlength(), in ms
    std::uint32_t headerPairs = 0, headerMs = 0;
    std::vector<std::int16_t> samples;  // rendered on the given emulator, if any
};
// Loads `path` with Cdro2Player::load and plays it through; with an
// emulator, renders it at the chip's rate, each write at the sample of its
// cumulative millisecond.
DroPlayback playDro(const std::string& path, std::optional<OplEmulator> emulator);

// Frequency from the rising zero crossings of samples[begin, end).
double zeroCrossingFrequency(const std::vector<std::int16_t>& s, std::size_t begin, std::size_t end);
double rms(const std::vector<std::int16_t>& s, std::size_t begin, std::size_t end);
// Root mean square of consecutive windows of `window` samples.
std::vector<double> windowRms(const std::vector<std::int16_t>& s, std::size_t window);

}  // namespace retrace::test
