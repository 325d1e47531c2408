// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/sound_support.hpp"

#include <adplug/dro2.h>
#include <adplug/fprovide.h>
#include <adplug/opl.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "capture/dro_writer.hpp"
#include "machine/time.hpp"

namespace retrace::test {

// Turns raw sound output into values that tests can compare: logged port traffic into register
// writes, sample blocks into one run, WAV and DRO files into samples, and samples into loudness or
// pitch. Playback of a DRO file chains three parts: the player sends its writes through an adapter
// to an emulated chip, and the elapsed milliseconds decide how many samples are taken from that
// chip. Failed expectations and unreadable WAV files are reported as test failures, and the caller
// still gets whatever was gathered.
std::vector<PortRecorder::RegisterWrite> PortRecorder::registerWrites() const {
    std::vector<RegisterWrite> writes;
    std::size_t i = 0;
    auto expect = [&](bool out, std::uint16_t port) {
        if (i >= events.size() || events[i].out != out || events[i].port != port) {
            ADD_FAILURE() << "port event " << i << ": expected " << (out ? "out " : "in ") << std::hex << port;
            return false;
        }
        return true;
    };
    while (i < events.size()) {
        if (!expect(true, 0x388)) return writes;
        std::uint8_t reg = events[i++].value;
        // The index moves with the counter, and expect checks it against the end, so a log cut off
        // inside a write fails here instead of being read past its end.
        for (int k = 0; k < 6; ++k, ++i)
            if (!expect(false, 0x388)) return writes;
        if (!expect(true, 0x389)) return writes;
        std::uint8_t value = events[i++].value;
        for (int k = 0; k < 35; ++k, ++i)
            if (!expect(false, 0x388)) return writes;
        writes.push_back({reg, value});
    }
    return writes;
}

void SampleCollector::samplesRendered(std::int64_t first, const std::int16_t* s, std::size_t count) {
    // A block must start at the number of samples already held, so this comparison has to come
    // before the insert. One gap or overlap clears the flag for good.
    if (first != std::int64_t(samples.size())) contiguous = false;
    samples.insert(samples.end(), s, s + count);
    blockSizes.push_back(count);
}

WavData readWav(const std::string& path) {
    WavData data;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) {
        // With no handle to ask, the null argument fetches the error of the failed open.
        ADD_FAILURE() << path << ": " << sf_strerror(nullptr);
        return data;
    }
    data.rate = info.samplerate;
    data.channels = info.channels;
    data.frames = info.frames;
    data.samples.resize(std::size_t(info.frames) * std::size_t(info.channels));
    sf_count_t got = sf_read_short(f, data.samples.data(), sf_count_t(data.samples.size()));
    // Shrinks to what was really read, while frames keeps the header's figure, so a file shorter
    // than it claims can be noticed.
    data.samples.resize(std::size_t(std::max<sf_count_t>(got, 0)));
    sf_close(f);
    return data;
}

namespace {

// AdPlug's OPL interface over one of the machine's chips.
class ChipOpl final : public Copl {
public:
    explicit ChipOpl(std::optional<OplEmulator> emulator) : emulator_(emulator) { init(); }
    void write(int reg, int val) override {
        if (chip_) chip_->write(std::uint8_t(reg), std::uint8_t(val));
    }
    void init() override {
        // Each call replaces the chip and its register state. A pointer taken from chip() earlier
        // is then dead, so playDro asks for it anew at each use.
        if (emulator_) chip_ = makeOplChip(*emulator_);
    }
    OplChip* chip() { return chip_.get(); }

private:
    std::optional<OplEmulator> emulator_;
    std::unique_ptr<OplChip> chip_;
};

// Derived only to reach the position and delay that the base class keeps protected.
class DroPlayer final : public Cdro2Player {
public:
    using Cdro2Player::Cdro2Player;
    bool atEnd() const { return iPos >= iLength; }
    int delay() const { return iDelay; }
};

std::uint32_t u32At(const std::vector<char>& b, std::size_t at) {
    std::uint32_t v = 0;
    // Little-endian, highest byte first into v: 10 27 00 00 gives 0x2710, or 10000. The cast stops
    // a negative char from setting the upper bits.
    for (int i = 3; i >= 0; --i) v = (v << 8) | std::uint8_t(b[at + std::size_t(i)]);
    return v;
}

}  // namespace

DroPlayback playDro(const std::string& path, std::optional<OplEmulator> emulator) {
    DroPlayback out;
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() >= 20) {
        out.headerPairs = u32At(bytes, 12);
        out.headerMs = u32At(bytes, 16);
    }
    ChipOpl opl(emulator);
    DroPlayer player(&opl);
    CProvider_Filesystem files;
    out.loaded = player.load(path, files);
    if (!out.loaded) return out;
    out.songLength = player.songlength(0);
    player.rewind(0);
    std::int64_t ms = 0, rendered = 0;
    std::vector<std::int16_t> block;
    auto renderTo = [&](std::int64_t target) {
        // Without an emulator the file is still played, but unheard. A target already reached adds
        // nothing.
        if (!opl.chip() || target <= rendered) return;
        block.resize(std::size_t(target - rendered));
        opl.chip()->generate(block.data(), block.size());
        out.samples.insert(out.samples.end(), block.begin(), block.end());
        rendered = target;
    };
    while (player.update()) {
        ms += player.delay();
        // The target comes from the total time, not from each delay, so rounding stays below one
        // sample instead of adding up. Rendering before the next update makes that update's writes
        // start at this sample.
        renderTo(ms * OPL_SAMPLE_RATE / 1000);
    }
    out.allConsumed = player.atEnd();
    return out;
}

double zeroCrossingFrequency(const std::vector<std::int16_t>& s, std::size_t begin, std::size_t end) {
    // Crossings through the signal's middle, timed to a fraction of a sample.
    double first = -1, last = -1;
    int crossings = 0;
    double mean = 0;
    for (std::size_t i = begin; i < end; ++i) mean += s[i];
    mean /= double(end - begin);
    for (std::size_t i = begin + 1; i < end; ++i) {
        double a = s[i - 1] - mean, b = s[i] - mean;
        if (a < 0 && b >= 0) {
            // Straight line between the two samples: a = -30 and b = 10 put the crossing 0.75 of a
            // sample after i - 1. The condition above keeps a - b from being zero.
            double t = double(i - 1) + a / (a - b);
            if (first < 0) first = t;
            last = t;
            ++crossings;
        }
    }
    if (crossings < 2) return 0;
    // Five crossings enclose four periods, hence the one less.
    return double(crossings - 1) * double(OPL_SAMPLE_RATE) / (last - first);
}

double rms(const std::vector<std::int16_t>& s, std::size_t begin, std::size_t end) {
    double sum = 0;
    for (std::size_t i = begin; i < end; ++i) sum += double(s[i]) * s[i];
    return end > begin ? std::sqrt(sum / double(end - begin)) : 0;
}

std::vector<double> windowRms(const std::vector<std::int16_t>& s, std::size_t window) {
    std::vector<double> out;
    // A remainder shorter than the window is dropped: 25 samples in windows of 10 give two values.
    // The window must be at least 1, as the loop advances by it.
    for (std::size_t at = 0; at + window <= s.size(); at += window) out.push_back(rms(s, at, at + window));
    return out;
}

}  // namespace retrace::test
