// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/sdl/sdl_audio.hpp"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "host/sdl/quiet_stderr.hpp"
#include "machine/time.hpp"

namespace retrace {

namespace {

using Clock = std::chrono::steady_clock;

// The device's buffer: 10 ms of its rate (480 frames at 48 kHz). A whole
// number of milliseconds also keeps the timing of SDL's dummy and disk
// drivers true, which sleep whole milliseconds per buffer.
int bufferFramesFor(int rate) { return std::max(64, rate / 100); }

constexpr double QUEUE_MARGIN_MS = 3.0;  // what the queue keeps beyond the device's buffer
constexpr double CUT_BACK_MS = 60.0;     // a queue this far above its target is cut back
constexpr int CROSS_FADE_FRAMES = 96;    // about 2 ms

}  // namespace

struct SdlAudio::Impl {
    int volume = 100;
    SDL_AudioDeviceID device = 0;
    SDL_AudioSpec have{};
    SDL_AudioStream* stream = nullptr;
    int channels = 1;

    // The queue the callback plays from (device frames); guarded by the
    // device's lock, which SDL holds while the callback runs.
    std::vector<std::int16_t> ring;
    std::size_t ringFrames = 0, head = 0, queued = 0;
    bool starving = true;  // not yet filled: the callback plays silence
    std::int64_t underruns = 0;
    std::int64_t cutBacks = 0;

    // Levels in device frames, measured before each block is queued.
    double targetLevel = 0, lowMark = 0, highMark = 0, startLevel = 0, cutLevel = 0;
    double averageLevel = -1;
    std::int64_t sinceCorrection = 0;
    std::int64_t merged = 0, doubled = 0;

    bool started = false, frozen = false;

    std::optional<std::pair<std::int64_t, Clock::time_point>> stamp;  // sample index, real time
    std::int64_t latencyCount = 0;
    double latencySum = 0, latencyMax = 0;

    std::vector<std::int16_t> chipBlock, deviceBlock;

    static void SDLCALL callback(void* user, Uint8* bytes, int length) {
        static_cast<Impl*>(user)->play(reinterpret_cast<std::int16_t*>(bytes),
                                       std::size_t(length) / sizeof(std::int16_t));
    }

    void play(std::int16_t* out, std::size_t values) {
        std::size_t frames = values / std::size_t(channels);
        if (starving) {
            if (double(queued) < startLevel) {
                std::memset(out, 0, values * sizeof(std::int16_t));
                return;
            }
            starving = false;
        }
        std::size_t n = std::min(frames, queued);
        for (std::size_t i = 0; i < n; ++i) {
            std::memcpy(out + i * std::size_t(channels), &ring[((head + i) % ringFrames) * std::size_t(channels)],
                        std::size_t(channels) * sizeof(std::int16_t));
        }
        head = (head + n) % ringFrames;
        queued -= n;
        if (n < frames) {
            std::memset(out + n * std::size_t(channels), 0,
                        (frames - n) * std::size_t(channels) * sizeof(std::int16_t));
            ++underruns;
            starving = true;
        }
    }

    std::int16_t* frameAt(std::size_t index) { return &ring[(index % ringFrames) * std::size_t(channels)]; }

    // Drops the oldest frames down to the target, cross-fading from what was
    // about to play into what follows the cut. Under the device's lock.
    void cutBack() {
        std::size_t keep = std::size_t(targetLevel);
        if (queued <= keep + CROSS_FADE_FRAMES) return;
        std::size_t drop = queued - keep;
        for (std::size_t i = 0; i < CROSS_FADE_FRAMES; ++i) {
            double a = double(i + 1) / double(CROSS_FADE_FRAMES + 1);
            std::int16_t* from = frameAt(head + i);
            std::int16_t* to = frameAt(head + drop + i);
            for (int c = 0; c < channels; ++c) to[c] = std::int16_t(std::lround(from[c] * (1 - a) + to[c] * a));
        }
        head = (head + drop) % ringFrames;
        queued -= drop;
        ++cutBacks;
    }

    void enqueue(const std::int16_t* values, std::size_t frames) {
        SDL_LockAudioDevice(device);
        std::size_t room = ringFrames - queued;
        if (frames > room) {  // cannot happen while the queue is cut back; keep the newest
            std::size_t drop = frames - room;
            head = (head + drop) % ringFrames;
            queued -= std::min(queued, drop);
        }
        for (std::size_t i = 0; i < frames; ++i)
            std::memcpy(frameAt(head + queued + i), values + i * std::size_t(channels),
                        std::size_t(channels) * sizeof(std::int16_t));
        queued += frames;
        bool ready = double(queued) >= startLevel;
        SDL_UnlockAudioDevice(device);
        if (!started && ready && !frozen) {
            started = true;
            SDL_PauseAudioDevice(device, 0);
        }
    }
};

void applyVolume(std::int16_t* samples, std::size_t count, int volume) {
    if (volume >= 100) return;
    if (volume < 0) volume = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const int v = samples[i] * volume;
        samples[i] = std::int16_t((v + (v < 0 ? -50 : 50)) / 100);
    }
}

SdlAudio::SdlAudio(int volume) : impl_(std::make_unique<Impl>()) {
    Impl& s = *impl_;
    s.volume = volume;
    std::optional<QuietStderr> quiet(std::in_place);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) throw NoAudioError(SDL_GetError());
    SDL_AudioSpec preferred{};
    char* name = nullptr;
    int rate = 48000, channels = 2;
    if (SDL_GetDefaultAudioInfo(&name, &preferred, 0) == 0) {
        if (preferred.freq > 0) rate = preferred.freq;
        if (preferred.channels > 0) channels = preferred.channels;
        SDL_free(name);
    }
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = Uint8(std::min(channels, 2));
    want.samples = Uint16(bufferFramesFor(rate));
    want.callback = &Impl::callback;
    want.userdata = &s;
    // The buffer size is not left to the device: SDL 2.26 then hands the
    // callback a length beyond the buffer it allocated (seen with its dummy
    // driver), and SDL adapts a fixed size itself.
    s.device = SDL_OpenAudioDevice(nullptr, 0, &want, &s.have,
                                   SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (s.device == 0) {
        std::string reason = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        throw NoAudioError(reason.empty() ? "no audio device" : reason);
    }
    quiet.reset();
    s.channels = s.have.channels;
    s.stream = SDL_NewAudioStream(AUDIO_S16SYS, 1, int(OPL_SAMPLE_RATE), s.have.format, s.have.channels, s.have.freq);
    if (!s.stream) {
        std::string reason = SDL_GetError();
        SDL_CloseAudioDevice(s.device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        throw NoAudioError(reason);
    }
    const double framesPerMs = s.have.freq / 1000.0;
    const double buffer = s.have.samples;
    const double refresh = s.have.freq / REFRESH_RATE;
    // Measured just before a refresh's block is queued, the level swings over
    // one device buffer as the callbacks and the refreshes beat; on average
    // it should sit half a buffer above the margin.
    s.targetLevel = QUEUE_MARGIN_MS * framesPerMs + buffer / 2;
    s.lowMark = s.targetLevel - 1.0 * framesPerMs;
    s.highMark = s.targetLevel + 2.0 * framesPerMs;
    s.startLevel = s.targetLevel + refresh;
    s.cutLevel = s.targetLevel + std::max(CUT_BACK_MS * framesPerMs, 3 * refresh);
    s.ringFrames = std::size_t(s.have.freq);  // one second
    s.ring.assign(s.ringFrames * std::size_t(s.channels), 0);
}

SdlAudio::~SdlAudio() {
    SDL_CloseAudioDevice(impl_->device);
    SDL_FreeAudioStream(impl_->stream);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlAudio::registerWritten(const OplWrite& write) {
    if (!impl_->stamp) impl_->stamp.emplace(write.sample, Clock::now());
}

void SdlAudio::samplesRendered(std::int64_t first, const std::int16_t* samples, std::size_t count) {
    Impl& s = *impl_;
    if (count == 0) return;
    SDL_LockAudioDevice(s.device);
    if (double(s.queued) > s.cutLevel) s.cutBack();
    const double level = double(s.queued);
    const bool running = s.started && !s.starving && !s.frozen;
    SDL_UnlockAudioDevice(s.device);

    // The level's average over about a second of sound.
    if (running) {
        double weight = std::min(1.0, double(count) / double(OPL_SAMPLE_RATE));
        s.averageLevel = s.averageLevel < 0 ? level : s.averageLevel + (level - s.averageLevel) * weight;
    }

    // The latency of the oldest write not yet measured, once its sample is queued.
    if (s.stamp && s.stamp->first < first + std::int64_t(count)) {
        if (running) {
            double offset = double(std::max<std::int64_t>(0, s.stamp->first - first)) * s.have.freq / OPL_SAMPLE_RATE;
            double pending = double(SDL_AudioStreamAvailable(s.stream)) / (sizeof(std::int16_t) * s.channels);
            double waited = std::chrono::duration<double, std::milli>(Clock::now() - s.stamp->second).count();
            double ms = waited + (level + pending + offset + s.have.samples) * 1000.0 / s.have.freq;
            ++s.latencyCount;
            s.latencySum += ms;
            s.latencyMax = std::max(s.latencyMax, ms);
        }
        s.stamp.reset();
    }

    // Drift: a chip sample merged with the next here and there (the queue is
    // too long) or doubled (too short); one per refresh for each millisecond
    // the average is outside the marks, at most three, spread over the block.
    s.chipBlock.assign(samples, samples + count);
    s.sinceCorrection += std::int64_t(count);
    if (running && s.sinceCorrection >= OPL_SAMPLE_RATE / 70 && count >= 8) {
        const double framesPerMs = s.have.freq / 1000.0;
        const double excess = s.averageLevel > s.highMark  ? (s.averageLevel - s.highMark) / framesPerMs
                              : s.averageLevel < s.lowMark ? (s.lowMark - s.averageLevel) / framesPerMs
                                                           : 0;
        const bool shorten = s.averageLevel > s.highMark;
        const int n = excess > 0 ? std::min(3, int(std::ceil(excess))) : 0;
        for (int k = n; k >= 1; --k) {  // from the end, so that earlier positions stay put
            std::size_t at = count * std::size_t(k) / std::size_t(n + 1);
            std::int16_t mid = std::int16_t((int(s.chipBlock[at]) + s.chipBlock[at + 1]) / 2);
            if (shorten) {
                s.chipBlock[at] = mid;
                s.chipBlock.erase(s.chipBlock.begin() + std::ptrdiff_t(at) + 1);
                ++s.merged;
            } else {
                s.chipBlock.insert(s.chipBlock.begin() + std::ptrdiff_t(at) + 1, mid);
                ++s.doubled;
            }
        }
        if (n > 0) s.sinceCorrection = 0;
    }

    applyVolume(s.chipBlock.data(), s.chipBlock.size(), s.volume);
    if (SDL_AudioStreamPut(s.stream, s.chipBlock.data(), int(s.chipBlock.size() * sizeof(std::int16_t))) != 0) return;
    int available = SDL_AudioStreamAvailable(s.stream);
    if (available <= 0) return;
    s.deviceBlock.resize(std::size_t(available) / sizeof(std::int16_t));
    int got = SDL_AudioStreamGet(s.stream, s.deviceBlock.data(), available);
    if (got <= 0) return;
    s.enqueue(s.deviceBlock.data(), std::size_t(got) / (sizeof(std::int16_t) * std::size_t(s.channels)));
}

void SdlAudio::setFrozen(bool frozen) {
    Impl& s = *impl_;
    if (s.frozen == frozen) return;
    s.frozen = frozen;
    s.stamp.reset();  // a write before the freeze is not heard until after it
    if (s.started) SDL_PauseAudioDevice(s.device, frozen ? 1 : 0);
}

void SdlAudio::setVolume(int volume) { impl_->volume = std::clamp(volume, 0, 100); }

SdlAudioStats SdlAudio::stats() const {
    Impl& s = *impl_;
    SdlAudioStats out;
    out.rate = s.have.freq;
    out.channels = s.have.channels;
    out.bufferFrames = s.have.samples;
    SDL_LockAudioDevice(s.device);
    out.underruns = s.underruns;
    out.cutBacks = s.cutBacks;
    SDL_UnlockAudioDevice(s.device);
    out.samplesMerged = s.merged;
    out.samplesDoubled = s.doubled;
    out.latencyMeasured = s.latencyCount;
    out.latencyMeanMs = s.latencyCount ? s.latencySum / double(s.latencyCount) : 0;
    out.latencyMaxMs = s.latencyMax;
    return out;
}

std::string SdlAudio::describe() const {
    const Impl& s = *impl_;
    const char* driver = SDL_GetCurrentAudioDriver();
    return std::string(driver ? driver : "?") + ", " + std::to_string(s.have.freq) + " Hz, " +
           std::to_string(int(s.have.channels)) + (s.have.channels == 1 ? " channel, " : " channels, ") +
           std::to_string(s.have.samples) + "-frame buffer";
}

}  // namespace retrace
