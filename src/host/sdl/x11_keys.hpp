// SPDX-License-Identifier: GPL-2.0-or-later
// The keys the X server itself holds down, for when the window cannot
// trust what it was told: a window manager's menu or a desktop's shortcut
// grabs the keyboard, and the releases made during the grab never reach the
// window (SDL passes such focus changes by). Without X11 (another video
// driver) there is nothing to ask, and the answers are "unknown".
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace retrace {

// What an X event SDL passed on (SDL_SYSWMEVENT) says of the keyboard.
enum class X11KeyboardNews {
    Nothing,
    Taken,     // someone else grabbed the keyboard: releases will not be seen
    Returned,  // the keyboard is the window's again (focus, end of a grab): re-read it
};

class X11Keys {
public:
    // Nothing unless the window is on SDL's X11 driver with libX11 loaded.
    static std::unique_ptr<X11Keys> forWindow(SDL_Window* window);
    ~X11Keys();
    X11Keys(const X11Keys&) = delete;
    X11Keys& operator=(const X11Keys&) = delete;

    X11KeyboardNews news(const SDL_SysWMmsg& message) const;

    // Reads the server's key map (one round trip).
    void read();
    // Whether the key of this SDL keycode is down in the map last read;
    // nothing when the key has no X key here.
    std::optional<bool> isDown(SDL_Keycode key) const;

private:
    X11Keys() = default;
    struct Api;
    std::unique_ptr<Api> api_;
    void* display_ = nullptr;
    std::array<char, 32> map_{};
};

}  // namespace retrace
