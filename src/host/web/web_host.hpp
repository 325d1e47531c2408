// SPDX-License-Identifier: GPL-2.0-or-later
// The web host: the machine in a browser page. At each refresh's beginning
// it paces the game on the page's animation frames (handing the thread back
// to the browser until the refresh is due), gathers the page's keys into
// the keyboard, and keeps the picture for the canvas. The port's own
// behaviour (pause, Escape, messages, volume, fullscreen) is the port's
// controller's, as in the window.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/web/page_input.hpp"
#include "host/web/page_picture.hpp"
#include "host/web/web_sound.hpp"
#include "machine/machine.hpp"
#include "machine/refresh_pacer.hpp"
#include "picture/screen_frame.hpp"
#include "port/controller.hpp"

namespace retrace {

struct WebHostOptions {
    // stop=N: refreshes follow each other as fast as the page runs (the
    // thread goes back to the browser now and then, so that it stays
    // responsive); no pause, no sound, no timing bar.
    bool fast = false;
    // The port's options: the keys from a script or the autopilot
    // (`scripted`), Escape's confirmation, the panels, the volume.
    PortOptions port;
    // Going back in time and a replay watched (port.replay): port/controller.hpp.
    TravelHooks travel;
    // Told first as each refresh begins (before its keys are taken).
    std::function<void(std::int64_t refresh)> refreshBegun;
};

class WebHost final : public Host {
public:
    WebHost(PageInput& input, WebSound& sound, PagePicture& shown, WebHostOptions options);
    ~WebHost() override;

    void beginRefresh(Machine& machine, std::int64_t refresh) override;
    void present(const Machine& machine) override;
    void paletteWritten(const Machine& machine, std::uint8_t index) override;
    // Shows the message over the picture and waits for a key or a click.
    void fatalErrorShown(const std::string& message) override;

    // At each refresh: whether the attract screen is up, and the best score kept.
    void showRunStatus(bool attract, std::optional<std::int64_t> best);
    // A message of the run's for the player.
    void say(const std::string& text);
    // The replay watched reached its end: it is paused there.
    void replayEnded() { controller_->replayEnded(); }

    // The run is over: the last picture and sound go to the page.
    void finish() { endFrame(); }

private:
    PortHooks portHooks();
    void pace(std::int64_t refresh);
    // True when a step lets one refresh go while the game still stands still.
    bool waitWhileFrozen();
    void endFrame();
    void showPanels();

    PageInput& input_;
    WebSound& sound_;
    WebHostOptions options_;
    std::optional<PortController> controller_;
    bool live_ = false;           // the page's keys play (no script, no replay watched)
    Machine* machine_ = nullptr;  // the machine this host runs, once a refresh has begun
    RefreshPacer pacer_;
    bool started_ = false;
    std::int64_t lastDue_ = -1;    // the newest refresh to run in this frame
    std::int64_t lastPaced_ = -1;  // the refresh paced last
    Nanos sliceStart_{};           // fast runs: when the thread was last taken back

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
    Nanos refreshStart_{};             // when the last refresh's work began, on the page's clock
    PanelTexts shownPanels_;           // what the page shows of the port's panels
    PagePicture& shown_;               // the picture as the page shows it, scaled
    std::optional<std::int64_t> shownBest_;
};

}  // namespace retrace
