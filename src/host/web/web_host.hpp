// SPDX-License-Identifier: GPL-2.0-or-later
// The web host: the machine in a browser page. At each refresh's beginning
// it paces the game on the page's animation frames (handing the thread back
// to the browser until the refresh is due), gathers the page's keys into
// the keyboard, and keeps the picture for the canvas.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/web/canvas_frame.hpp"
#include "host/web/frame_pacer.hpp"
#include "host/web/page_input.hpp"
#include "host/web/web_sound.hpp"
#include "machine/machine.hpp"
#include "picture/screen_frame.hpp"

namespace retrace {

struct WebHostOptions {
    // stop=N: refreshes follow each other as fast as the page runs (the
    // thread goes back to the browser now and then, so that it stays
    // responsive); no pause, no sound, no timing bar.
    bool fast = false;
    // The keys come from a script or the autopilot: the page's keys do not
    // reach the game.
    bool scripted = false;
};

class WebHost final : public Host {
public:
    WebHost(PageInput& input, WebSound& sound, WebHostOptions options);

    void beginRefresh(Machine& machine, std::int64_t refresh) override;
    void present(const Machine& machine) override;
    void paletteWritten(const Machine& machine, std::uint8_t index) override;
    // Shows the message over the picture and waits for a key or a click.
    void fatalErrorShown(const std::string& message) override;

    // The run is over: the last picture and sound go to the page.
    void finish() { endFrame(); }

    std::int64_t stalls() const { return pacer_.stalls(); }

private:
    void pace(std::int64_t refresh);
    void waitWhileFrozen();
    void endFrame();

    PageInput& input_;
    WebSound& sound_;
    WebHostOptions options_;
    FramePacer pacer_;
    bool started_ = false;
    std::int64_t lastDue_ = -1;  // the newest refresh to run in this frame
    double sliceStart_ = 0;      // fast runs: when the thread was last taken back

    // The picture of the newest refresh, kept as it was shown (screen,
    // palette, mask, entry 0's tint); it goes to the canvas once per frame.
    struct Picture {
        std::vector<std::uint8_t> screen = std::vector<std::uint8_t>(SCREEN_BYTES);
        Palette palette{};
        std::uint8_t pixelMask = 0xFF;
        Entry0Timeline entry0;
        std::int64_t refresh = -1;
    };
    Picture picture_;
    bool picturePending_ = false;
    std::vector<std::uint32_t> rgba_;  // what the canvas shows
    DirtyRect dirty_;                  // what changed since the canvas was last drawn
    Entry0Timeline entry0_;            // entry 0's writes during the refresh's work
    double refreshStart_ = 0;          // when the last refresh's work began, on the page's clock
};

}  // namespace retrace
