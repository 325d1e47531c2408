// The sound of a run: the OPL2 device on the port bus, its emulator, the
// audio device of the window host and the sound captures.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "machine/machine.hpp"
#include "machine/opl/opl_device.hpp"

namespace retrace {

struct SoundOptions {
    std::string opl = "nuked";  // nuked | dosbox | mame
    std::optional<std::string> wavPath;
    std::optional<std::string> droPath;
    std::optional<std::string> oplLogPath;
    bool audioDevice = false;  // play through SDL's audio device (the window host)
    bool noSound = false;      // --no-sound: no audio device, the chip still runs for captures
    int volume = 100;          // the audio device's level in percent; captures keep the full level
    bool verbose = false;
    // The video captures listen too (the chip runs for them); not an option.
    OplSampleSink* videoSink = nullptr;
};

class SoundSetup {
public:
    virtual ~SoundSetup() = default;
    // Freezing the machine silences the output without losing the chip's state.
    virtual void setFrozen(bool /*frozen*/) {}
    // Renders up to the machine's current time and completes every capture
    // file; called on every way out. Safe to call more than once.
    virtual void finish() {}
};

// Puts the sound on the machine. Throws std::runtime_error("PATH: reason")
// when a capture file cannot be opened.
std::unique_ptr<SoundSetup> attachSound(Machine& machine, const SoundOptions& options);

}  // namespace retrace
