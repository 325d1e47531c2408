// SPDX-License-Identifier: GPL-2.0-or-later
// Random OPL2 register streams, and two chips run side by side over one.
// (No test framework here: bench/ uses them too.)
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "machine/opl/opl_chip.hpp"

namespace retrace::test {

struct StreamWrite {
    std::uint64_t sample;  // the first sample that hears it
    std::uint8_t reg, value;
};

enum class StreamStyle {
    // Every register of the chip: the test register, waveform select, CSM
    // and note select, every operator's and channel's registers (and the
    // unused addresses between them), rhythm mode and its instruments, the
    // depths, keys on and off at random samples, bursts within one sample,
    // long quiet spans where envelopes run out.
    Everything,
    // All nine voices sounding, each keyed anew now and then (no rhythm).
    NineVoices,
};

// An endless stream of writes; the same seed gives the same stream everywhere.
class RandomStream {
public:
    RandomStream(std::uint64_t seed, StreamStyle style) : rng_(seed), style_(style) {}
    StreamWrite next();

private:
    unsigned below(unsigned n) { return unsigned(rng_() % n); }
    bool chance(unsigned percent) { return below(100) < percent; }
    std::uint64_t gap();
    void queueVoice(int channel);
    void queueAny();
    void queueNineVoices();

    enum class Pace { Burst, Driver, Quiet };

    std::mt19937_64 rng_;
    StreamStyle style_;
    std::uint64_t at_ = 0;
    Pace pace_ = Pace::Driver;
    std::uint64_t paceEnd_ = 0;
    std::vector<StreamWrite> queue_;  // a burst, all at one sample, taken from the back
};

// Where two chips first differ over `samples` samples of a stream.
struct Mismatch {
    bool found = false;
    std::uint64_t sample = 0;
    int expected = 0, actual = 0;
    std::uint64_t writes = 0;  // the writes made before it
};

// Runs `reference` and `tested` over the stream's first `samples` samples,
// writing both at the same samples, and compares every sample.
Mismatch compareChips(OplChip& reference, OplChip& tested, RandomStream& stream, std::uint64_t samples);

}  // namespace retrace::test
