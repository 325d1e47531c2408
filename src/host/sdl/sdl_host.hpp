// SPDX-License-Identifier: GPL-2.0-or-later
// The window host: the machine's screen in a real window through SDL2,
// paced by the real clock, with the keyboard as the BIOS would see it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "host/sdl/bindings.hpp"
#include "machine/machine.hpp"

namespace retrace {

// How the window is drawn: our own scaler straight into the window's
// surface, or SDL's renderer (a texture scaled by the GPU).
enum class SdlRenderer {
    Auto,  // SDL's renderer where a GPU draws OpenGL, our own elsewhere
    Own,
    Sdl,
};

struct SdlOptions {
    // Told when the machine freezes (Pause, focus lost) and goes on again.
    std::function<void(bool frozen)> onFreeze;
    // Asked at every refresh and while frozen: true once an end signal
    // (SIGTERM, SIGHUP…) has arrived; the run then ends as when the window closes.
    std::function<bool()> endSignalled;
    int scale = 0;            // 0: the largest whole scale that fits the desktop
    bool fullscreen = false;  // start in desktop fullscreen
    bool aspect = true;       // 4:3 aspect correction (pixels 1.2 times as tall as wide)
    // Show the newest refresh at the monitor's rate instead of each refresh
    // as it completes; the game keeps its own 70.086 Hz either way.
    bool vsync = false;
    // Keys and gamepad controls that move and fire beside Ctrl, Alt and
    // right Shift (the arrow keys among them when the settings say so).
    Bindings bindings;
    bool gamepads = true;        // read gamepads (not with scripted input)
    bool grab = false;           // grab the keyboard while the window has focus
    bool focusPause = true;      // freeze while the window does not have focus
    bool scriptedInput = false;  // --input: the script replaces the keyboard
    bool verbose = false;        // report refreshes shown and late on stderr when the window closes
    SdlRenderer renderer = SdlRenderer::Auto;
    // The program that answers the GPU probe (host/sdl/gpu_probe.hpp): this
    // one. Empty: a machine with a GPU device counts as having a GPU.
    std::string gpuProbe;
    // F9 starts and stops a video capture (nothing when not set); `capturing`
    // tells whether one runs, for an on-screen "REC" note.
    std::function<void()> toggleCapture;
    std::function<bool()> capturing;
    // The port's display over the picture: its messages, the key help and
    // the best score kept (never drawn into the game's screen).
    bool osd = true;
    // The first Escape only asks for a second within two seconds, which
    // goes to the game; the first is never typed (nor recorded).
    bool confirmQuit = true;
    // The audio device's level in percent, which F7 and F8 change, telling
    // `onVolume`; it answers whether a device plays the sound.
    int volume = 100;
    std::function<bool(int volume)> onVolume;
    // Where F12's screenshots go (capture/capture_folder.hpp); nothing: the default folder.
    std::optional<std::string> captureDir;
};

// No window could be opened; the message is SDL's reason.
class NoDisplayError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The window host, told of the run what the port's display shows besides
// its own messages.
class WindowHost : public Host {
public:
    // At each refresh: whether the game shows its attract screen (the key
    // help and the best score show there), and the best score kept between
    // runs (nothing: none is kept).
    virtual void showRunStatus(bool attract, std::optional<std::int64_t> best) = 0;
};

// Opens the window titled "retrace"; throws NoDisplayError when there is no display.
// SDL's video and event subsystems are started here and ended with the host.
std::unique_ptr<WindowHost> makeSdlHost(const SdlOptions& options);

}  // namespace retrace
