// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/opl_streams.hpp"

#include <algorithm>

namespace retrace::test {
namespace {

// Register offsets of a channel's two operators.
constexpr std::uint8_t MODULATOR_OFFSET[9] = {0, 1, 2, 8, 9, 10, 16, 17, 18};

}  // namespace

// The stream goes through spans of its own pace: bursts of writes a few
// samples apart, a driver's pace, or long quiet in which envelopes run
// out, the vibrato and tremolo wrap and the noise runs on.
std::uint64_t RandomStream::gap() {
    if (at_ >= paceEnd_) {
        const unsigned pace = below(100);
        pace_ = pace < 20 ? Pace::Burst : pace < 75 ? Pace::Driver : Pace::Quiet;
        paceEnd_ = at_ + (pace_ == Pace::Burst ? 1000 + below(20000) : 5000 + below(300000));
    }
    const unsigned kind = below(1000);
    switch (pace_) {
    case Pace::Burst:
        return kind < 400 ? 0 : 1 + below(8);
    case Pace::Driver:
        if (kind < 300) return 0;  // within the same sample
        if (kind < 650) return 1 + below(16);
        if (kind < 950) return 1 + below(2000);
        return 1 + below(20000);
    case Pace::Quiet:
        break;
    }
    return kind < 900 ? 1000 + below(60000) : 60000 + below(400000);
}

// A whole voice written at once, as a driver sets up an instrument: its
// operators' registers, then the F-number, then the key.
void RandomStream::queueVoice(int channel) {
    const std::uint8_t offset = MODULATOR_OFFSET[channel];
    std::vector<StreamWrite> burst;
    const auto put = [&](std::uint8_t reg, std::uint8_t value) { burst.push_back({0, reg, value}); };
    for (std::uint8_t op : {offset, std::uint8_t(offset + 3)}) {
        put(std::uint8_t(0x20 + op), std::uint8_t(rng_()));
        // Often loud enough to hear, sometimes nearly or wholly silent.
        put(std::uint8_t(0x40 + op), std::uint8_t(chance(70) ? (rng_() & 0xc0) | below(32) : rng_()));
        put(std::uint8_t(0x60 + op), std::uint8_t(rng_()));
        put(std::uint8_t(0x80 + op), std::uint8_t(rng_()));
        put(std::uint8_t(0xe0 + op), std::uint8_t(rng_()));
    }
    put(std::uint8_t(0xc0 + channel), std::uint8_t(rng_()));
    put(std::uint8_t(0xa0 + channel), std::uint8_t(rng_()));
    put(std::uint8_t(0xb0 + channel), std::uint8_t((rng_() & 0x1f) | 0x20));
    std::reverse(burst.begin(), burst.end());
    queue_.insert(queue_.end(), burst.begin(), burst.end());
}

void RandomStream::queueAny() {
    const unsigned kind = below(1000);
    std::uint8_t reg = 0;
    std::uint8_t value = std::uint8_t(rng_());
    if (kind < 40) {
        queueVoice(int(below(9)));
        return;
    }
    if (kind < 420) {
        // An operator's register, at any of the 32 offsets (ten lead nowhere).
        static constexpr std::uint8_t BASES[] = {0x20, 0x40, 0x60, 0x80, 0xe0};
        reg = std::uint8_t(BASES[below(5)] + below(32));
    } else if (kind < 560) {
        reg = std::uint8_t(0xa0 + below(16));  // A9h-AFh lead nowhere
    } else if (kind < 760) {
        reg = std::uint8_t(0xb0 + below(16));  // key on and off; BDh among them
        if (reg != 0xbd && chance(50)) value &= 0xdf;
    } else if (kind < 840) {
        reg = 0xbd;  // rhythm mode, its keys, the depths
        if (chance(30)) value &= 0xdf;
    } else if (kind < 900) {
        reg = std::uint8_t(0xc0 + below(16));
    } else if (kind < 950) {
        static constexpr std::uint8_t CONTROL[] = {0x01, 0x02, 0x03, 0x04, 0x08};
        reg = CONTROL[below(5)];  // test and waveform enable, timers, CSM and note select
    } else {
        reg = std::uint8_t(rng_());  // anything at all
    }
    queue_.push_back({0, reg, value});
}

void RandomStream::queueNineVoices() {
    if (at_ == 0) {
        for (int channel = 0; channel < 9; ++channel) queueVoice(channel);
        return;
    }
    const int channel = int(below(9));
    const unsigned kind = below(10);
    if (kind < 3) {
        queueVoice(channel);  // a new instrument, keyed on
    } else if (kind < 7) {
        // A new note: key off and on again within the sample, or a glide.
        queue_.push_back({0, std::uint8_t(0xb0 + channel), std::uint8_t((rng_() & 0x1f) | 0x20)});
        queue_.push_back({0, std::uint8_t(0xa0 + channel), std::uint8_t(rng_())});
        if (chance(50)) queue_.push_back({0, std::uint8_t(0xb0 + channel), std::uint8_t(rng_() & 0x1f)});
    } else {
        static constexpr std::uint8_t BASES[] = {0x40, 0x40, 0xc0, 0x20};
        const unsigned base = BASES[below(4)];
        const std::uint8_t reg =
            base == 0xc0 ? std::uint8_t(0xc0 + channel) : std::uint8_t(base + MODULATOR_OFFSET[channel] + 3 * below(2));
        queue_.push_back({0, reg, std::uint8_t(base == 0x40 ? (rng_() & 0xc0) | below(40) : rng_())});
    }
}

StreamWrite RandomStream::next() {
    if (queue_.empty()) {
        if (style_ == StreamStyle::Everything) {
            at_ += gap();
            queueAny();
        } else {
            at_ += at_ == 0 ? 1 : 1 + below(3000);
            queueNineVoices();
        }
    }
    StreamWrite w = queue_.back();
    queue_.pop_back();
    w.sample = at_;
    return w;
}

Mismatch compareChips(OplChip& reference, OplChip& tested, RandomStream& stream, std::uint64_t samples) {
    std::vector<std::int16_t> a(4096), b(4096);
    std::uint64_t at = 0, writes = 0;
    StreamWrite w = stream.next();
    while (at < samples) {
        while (w.sample <= at) {
            reference.write(w.reg, w.value);
            tested.write(w.reg, w.value);
            ++writes;
            w = stream.next();
        }
        const std::size_t n = std::size_t(std::min<std::uint64_t>({w.sample - at, samples - at, a.size()}));
        reference.generate(a.data(), n);
        tested.generate(b.data(), n);
        for (std::size_t i = 0; i < n; ++i)
            if (a[i] != b[i]) return {true, at + i, a[i], b[i], writes};
        at += n;
    }
    return {false, samples, 0, 0, writes};
}

}  // namespace retrace::test
