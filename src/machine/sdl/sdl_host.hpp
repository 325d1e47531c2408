// The window host: the machine's screen in a real window through SDL2,
// paced by the real clock, with the keyboard as the BIOS would see it.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "machine/machine.hpp"

namespace retrace {

struct SdlOptions {
    // Told when the machine freezes (Pause, focus lost) and goes on again.
    std::function<void(bool frozen)> onFreeze;
    int scale = 0;            // 0: the largest whole scale that fits the desktop
    bool fullscreen = false;
    bool aspect = true;       // 4:3 aspect correction (pixels 1.2 times as tall as wide)
    bool vsync = false;
    bool arrowKeys = false;   // --keys arrows
    bool grab = false;
    bool focusPause = true;
    bool scriptedInput = false;  // --input: the script replaces the keyboard
};

// No window could be opened; the message is SDL's reason.
class NoDisplayError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SdlHost;

// Opens the window; throws NoDisplayError when there is no display.
std::unique_ptr<Host> makeSdlHost(const SdlOptions& options);

}  // namespace retrace
