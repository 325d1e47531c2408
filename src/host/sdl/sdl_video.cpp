// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/sdl/sdl_video.hpp"

#include <SDL.h>

#include <string>

#include "host/sdl/display_lost.hpp"
#include "host/sdl/quiet_stderr.hpp"
#include "host/sdl/sdl_host.hpp"

namespace retrace {

namespace {

constexpr Uint32 VIDEO_SUBSYSTEMS = SDL_INIT_VIDEO | SDL_INIT_EVENTS;

// Starts SDL's video on a real display. Left to itself SDL falls back to
// its "offscreen" driver when there is no display, and the game would run
// in a window nobody sees; so unless SDL_VIDEODRIVER names a driver, each
// driver that shows something is tried in SDL's order, and the reasons they
// give are the error when none works.
void startVideo() {
    // The drivers' libraries say their own reasons on stderr as they are
    // tried (libwayland: "XDG_RUNTIME_DIR is invalid"); the program says
    // them in one line of its own.
    QuietStderr quiet;
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    if (asked && *asked) {
        if (SDL_InitSubSystem(VIDEO_SUBSYSTEMS) != 0) throw NoDisplayError(SDL_GetError());
        return;
    }
    std::string reasons;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const std::string name = SDL_GetVideoDriver(i);
        if (name == "offscreen" || name == "dummy" || name == "evdev") continue;
        SDL_SetHint(SDL_HINT_VIDEODRIVER, name.c_str());
        const bool started = SDL_InitSubSystem(VIDEO_SUBSYSTEMS) == 0;
        if (!started) reasons += (reasons.empty() ? "" : ", ") + std::string(SDL_GetError());
        SDL_ResetHint(SDL_HINT_VIDEODRIVER);
        if (started) return;
    }
    throw NoDisplayError(reasons.empty() ? "SDL has no video driver for a display" : reasons);
}

}  // namespace

VideoSubsystem::VideoSubsystem() {
    startVideo();
    watchDisplayConnection();
}

VideoSubsystem::~VideoSubsystem() { SDL_QuitSubSystem(VIDEO_SUBSYSTEMS); }

}  // namespace retrace
