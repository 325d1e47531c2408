// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/sound_setup.hpp"

#include <sstream>

#include "capture/dro_writer.hpp"
#include "capture/opl_log.hpp"
#include "capture/video_capture.hpp"
#include "capture/wav_writer.hpp"
#include "failure/failure.hpp"
#include "host/sdl/sdl_audio.hpp"
#include "machine/opl/opl_chip.hpp"
#include "machine/opl/opl_device.hpp"
#include "machine/opl/quiet_chip.hpp"

namespace retrace {

namespace {

// The OPL2 behind ports 388h/389h, its emulator (only when someone listens:
// the audio device, the WAV capture or the video captures), the audio device
// and the captures.
class RunSound final : public SoundSetup {
public:
    RunSound(Machine& machine, const SoundOptions& options);
    ~RunSound() override;

    void setFrozen(bool frozen) override {
        if (audio_) audio_->setFrozen(frozen);
    }
    bool setVolume(int volume) override {
        if (audio_) audio_->setVolume(volume);
        return audio_ != nullptr;
    }
    void onRefresh(std::int64_t refresh) override;
    void finish() override;
    void discard() override;

private:
    void renderToNow();

    SoundOptions options_;
    CaptureList captures_;  // the WAV, the DRO, the register log
    WavWriter* wav_ = nullptr;
    DroWriter* dro_ = nullptr;
    OplLogWriter* log_ = nullptr;
    std::unique_ptr<SdlAudio> audio_;
    // Is handed plain pointers to the writers and the audio device, and is declared after them so
    // that it is destroyed first.
    std::unique_ptr<OplDevice> device_;
    // The chip when only the videos may listen: asleep while none records.
    QuietChip* quiet_ = nullptr;
    // The refresh observer outlives this object inside the machine.
    std::shared_ptr<RunSound*> self_;
    bool finished_ = false;
};

RunSound::RunSound(Machine& machine, const SoundOptions& options)
    : options_(options), self_(std::make_shared<RunSound*>(this)) {
    const SoundSettings& sound = options.settings;
    // The captures first: a path that cannot be opened ends the run before it starts.
    if (sound.wavPath) wav_ = &captures_.open<WavWriter>(*sound.wavPath);
    if (sound.droPath) dro_ = &captures_.open<DroWriter>(*sound.droPath, machine);
    if (sound.oplLogPath) log_ = &captures_.open<OplLogWriter>(*sound.oplLogPath);

    if (options.audioDevice) {
        try {
            audio_ = std::make_unique<SdlAudio>(sound.volume);
        } catch (const NoAudioError& e) {
            report(std::string("no sound: ") + e.what());
        }
    } else if (!sound.device && options.verbose) {
        report("no sound: --no-sound given");
    }

    std::unique_ptr<OplChip> chip;
    if (wav_ || audio_) {
        chip = makeOplChip(sound.opl);
    } else if (options.videoSink) {
        auto quiet = std::make_unique<QuietChip>(makeOplChip(sound.opl));
        quiet_ = quiet.get();
        chip = std::move(quiet);
    }
    device_ = std::make_unique<OplDevice>(machine, std::move(chip));
    if (wav_) device_->addSampleSink(wav_);
    if (audio_) {
        device_->addSampleSink(audio_.get());
        device_->addWriteSink(audio_.get());
    }
    if (options.videoSink) device_->addSampleSink(options.videoSink);
    if (dro_) device_->addWriteSink(dro_);
    if (log_) device_->addWriteSink(log_);
    device_->attachToPorts();

    // Before the window host sleeps to the refresh's deadline, so that the
    // last refresh's sound reaches the audio device a refresh sooner.
    machine.addEarlyRefreshObserver([self = self_](std::int64_t) {
        if (*self) (*self)->renderToNow();
    });

    if (options.verbose) {
        std::ostringstream line;
        line << "sound: the " << oplEmulatorName(sound.opl) << " emulator at " << OPL_SAMPLE_RATE << " Hz";
        if (!device_->hasChip()) line << " (not run: nothing listens)";
        if (audio_) line << "; audio: " << audio_->describe();
        report(line.str());
    }
}

RunSound::~RunSound() {
    finish();
    *self_ = nullptr;
}

void RunSound::renderToNow() {
    if (finished_) return;
    if (quiet_) quiet_->setAwake(options_.videoSink->wantsSamples());
    device_->renderToNow();
}

void RunSound::onRefresh(std::int64_t refresh) {
    if (!finished_) captures_.onRefresh(refresh);
}

void RunSound::discard() {
    if (finished_) return;
    finished_ = true;
    if (device_) device_->clearSinks();
    captures_.discard();
    audio_.reset();
}

void RunSound::finish() {
    if (finished_) return;
    finished_ = true;
    if (quiet_) quiet_->setAwake(options_.videoSink->wantsSamples());
    device_->renderToNow();
    device_->clearSinks();
    captures_.finish();
    if (options_.verbose) {
        std::ostringstream line;
        line << "sound: " << device_->writes() << " register writes, " << device_->samplesRendered() << " samples ("
             << double(device_->samplesRendered()) / double(OPL_SAMPLE_RATE) << " s)";
        if (audio_) {
            SdlAudioStats s = audio_->stats();
            line << "; audio: " << s.underruns << " underruns, latency " << s.latencyMeanMs << " ms on average and "
                 << s.latencyMaxMs << " ms at most over " << s.latencyMeasured << " writes, drift corrected by "
                 << s.samplesMerged << " merged and " << s.samplesDoubled << " doubled samples, " << s.cutBacks
                 << " queue cut-backs";
        }
        report(line.str());
    }
    audio_.reset();
}

}  // namespace

std::unique_ptr<SoundSetup> attachSound(Machine& machine, const SoundOptions& options) {
    return std::make_unique<RunSound>(machine, options);
}

}  // namespace retrace
