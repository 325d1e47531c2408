// SPDX-License-Identifier: GPL-2.0-or-later
// The sound of a run: the OPL2 device on the port bus, its emulator, the
// audio device of the window host and the sound captures.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "capture/capture.hpp"
#include "cli/settings.hpp"
#include "machine/machine.hpp"
#include "machine/opl/opl_device.hpp"

namespace retrace {

class VideoCaptures;

// How the run's sound is set up: the settings, and whether the audio device
// plays (a window with sound on) and the sound reports at the end.
struct SoundOptions {
    SoundSettings settings;
    bool audioDevice = false;  // play through SDL's audio device (the window host)
    bool verbose = false;
    // The video captures listen too (the chip runs while they want its
    // samples); not an option.
    VideoCaptures* videoSink = nullptr;
};

// The sound is one capture of the run: each refresh its capture files are
// flushed when due; finish() renders the chip up to the machine's time and
// completes them (on every way out; safe to call more than once); discard()
// removes the files that it made, silently.
class SoundSetup : public Capture {
public:
    // Freezing the machine silences the output without losing the chip's state.
    virtual void setFrozen(bool frozen) = 0;
    // The audio device's level, 0..100 percent (captures keep the full
    // level); false when no device plays.
    virtual bool setVolume(int volume) = 0;
};

// Puts the sound on the machine. Throws a Refusal ("PATH: reason") when a
// capture file cannot be opened (the captures opened before it are
// discarded).
std::unique_ptr<SoundSetup> attachSound(Machine& machine, const SoundOptions& options);

}  // namespace retrace
