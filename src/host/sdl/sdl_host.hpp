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
#include "port/controller.hpp"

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
    // The port's own behaviour (port/controller.hpp): its panels over the
    // picture (messages, key help, the best score kept; never drawn into the
    // game's screen), whether Escape asks first, the sound's level.
    bool osd = true;
    bool confirmQuit = true;
    int volume = 100;
    // What the run does for the port's keys: F9 starts and stops a video
    // capture and `capturing` tells whether one runs ("REC"); F12 takes a
    // screenshot and says what to show of it (without them F9 and F12 are
    // keys of the game); F7 and F8 set the level, and `onVolume` answers
    // whether a device plays the sound.
    std::function<void()> toggleCapture;
    std::function<bool()> capturing;
    std::function<std::string()> screenshot;
    std::function<bool(int volume)> onVolume;
    // Going back in time and a replay watched (port/controller.hpp; a hook
    // not set: its keys are the game's); the travel keys by name
    // (bind.rewind, bind.save-state, bind.load-state). With `replay` the
    // recording gives the keys and the replay's keys are the port's until a
    // key of the game takes it over; from then on the keyboard plays.
    TravelHooks travel;
    TravelKeys travelKeys;
    bool replay = false;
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
    // A message of the run's for the player ("State saved").
    virtual void say(const std::string& text) = 0;
    // The replay watched reached its end: it is paused there.
    virtual void replayEnded() = 0;
};

// Opens the window titled "retrace"; throws NoDisplayError when there is no display.
// SDL's video and event subsystems are started here and ended with the host.
std::unique_ptr<WindowHost> makeSdlHost(const SdlOptions& options);

}  // namespace retrace
