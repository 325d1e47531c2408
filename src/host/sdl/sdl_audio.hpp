// SPDX-License-Identifier: GPL-2.0-or-later
// The chip's sound through SDL2's audio device.
//
// The chip renders at 49 716 Hz on the machine's time, one refresh at a
// time; SDL's audio stream resamples it to the device's rate and channels,
// and the device's callback plays it from a queue. The queue is kept between
// a low and a high mark: when the audio clock and the refresh pacing drift
// apart, one chip sample now and then is merged with its neighbour or
// doubled (a few per refresh at most, so it is never heard); a queue
// grown far beyond the marks (the refreshes came in a burst) is cut back
// with a short cross-fade. A callback that finds the queue short counts an
// underrun and plays silence until the queue is filled again.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "machine/opl/opl_device.hpp"

namespace retrace {

// No audio device could be opened; the message is the reason.
class NoAudioError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct SdlAudioStats {
    int rate = 0;  // the device's sample rate
    int channels = 0;
    int bufferFrames = 0;  // the device's buffer
    std::int64_t underruns = 0;
    std::int64_t samplesMerged = 0;  // drift corrections
    std::int64_t samplesDoubled = 0;
    std::int64_t cutBacks = 0;  // queue cut back after a burst
    // From a register write to the moment its first sample leaves the
    // device's buffer: the wait for the refresh's end, the queue and the
    // device's buffer (what the system's mixer adds after SDL is not seen).
    std::int64_t latencyMeasured = 0;
    double latencyMeanMs = 0;
    double latencyMaxMs = 0;
};

// The volume control: samples scaled to `volume` percent (0..100) of their
// level, rounded to the nearest.
void applyVolume(std::int16_t* samples, std::size_t count, int volume);

class SdlAudio final : public OplSampleSink, public OplWriteSink {
public:
    // Starts SDL's audio subsystem and opens the default device; throws
    // NoAudioError when there is none. The device plays at `volume`
    // percent (0..100); the chip and its captures keep their full level.
    explicit SdlAudio(int volume = 100);
    ~SdlAudio() override;
    SdlAudio(const SdlAudio&) = delete;
    SdlAudio& operator=(const SdlAudio&) = delete;

    void samplesRendered(std::int64_t first, const std::int16_t* samples, std::size_t count) override;
    // Stamps writes with the real time, for the latency figures.
    void registerWritten(const OplWrite& write) override;

    // Frozen: the device is paused (silent) and keeps its queue.
    void setFrozen(bool frozen);
    // The device's level from the next refresh's sound on, 0..100 percent.
    void setVolume(int volume);
    SdlAudioStats stats() const;
    std::string describe() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace retrace
