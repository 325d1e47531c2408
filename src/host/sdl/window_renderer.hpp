// SPDX-License-Identifier: GPL-2.0-or-later
// How the window's picture is drawn, one of two ways behind one interface:
// our own renderer scales the screen straight into the window's surface and
// sends only what changed; SDL's scales a texture on the GPU. Either lays
// the port's panels over the picture.
#pragma once

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "machine/machine.hpp"
#include "picture/panels.hpp"
#include "picture/screen_frame.hpp"

namespace retrace {

// The window host's clock: the monotonic clock, as the time since its epoch.
inline Nanos windowNow() {
    return std::chrono::duration_cast<Nanos>(std::chrono::steady_clock::now().time_since_epoch());
}

// What the renderer has shown, for --verbose and for the pacing with vsync.
struct DrawStats {
    std::int64_t shown = 0;          // frames sent to the display
    std::int64_t unchanged = 0;      // refreshes that changed nothing, so nothing was sent
    Nanos drawing{}, longest{};      // spent drawing and sending the picture
    std::optional<Nanos> lastShown;  // when the last frame went out

    void count(Nanos began, Nanos ended) {
        ++shown;
        drawing += ended - began;
        longest = std::max(longest, ended - began);
        lastShown = ended;
    }
};

class WindowRenderer {
public:
    virtual ~WindowRenderer() = default;

    // The screen of a new refresh (entry 0's colour row by row through it
    // from `entry0`); the next show() shows it.
    virtual void setScreen(const Machine& machine, const Entry0Timeline& entry0) = 0;
    // Shows what changed since the last time: the screen set since, and
    // the panels as they read now over the picture.
    virtual void show(const PanelTexts& panels) = 0;
    // The window's pixels are no longer the picture (it was exposed,
    // resized, or has the focus back): the next show() shows all of it.
    virtual void invalidate() = 0;
    // A screen has been set that is not shown yet.
    virtual bool pending() const = 0;
    // SDL's render device was reset: what it held is gone.
    virtual void deviceReset() {}
    // "own renderer", "SDL's opengl renderer".
    virtual std::string name() const = 0;

    const DrawStats& stats() const { return stats_; }

protected:
    DrawStats stats_;
};

// Our own renderer into the window's surface; nothing (and the reason in
// `why`) when the surface's pixels are not 32-bit with a byte per channel.
std::unique_ptr<WindowRenderer> makeOwnRenderer(SDL_Window* window, bool aspect, std::string& why);

// SDL's renderer (an accelerated one, else SDL's software renderer);
// throws NoDisplayError when none can be made. With `vsync` its presents
// wait for the monitor's blank.
std::unique_ptr<WindowRenderer> makeSdlRenderer(SDL_Window* window, bool aspect, bool vsync);

}  // namespace retrace
