// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/web/web_host.hpp"

#include <algorithm>
#include <chrono>

#include "host/web/page_bridge.hpp"

namespace retrace {

namespace {

// A fast run takes the thread for this long at a time.
constexpr Nanos FAST_SLICE = std::chrono::milliseconds(40);

}  // namespace

WebHost::WebHost(PageInput& input, WebSound& sound, PagePicture& shown, WebHostOptions options)
    : input_(input),
      sound_(sound),
      options_(std::move(options)),
      rgba_(SCREEN_BYTES, pixelOf(Rgb6{}, RGBA_BYTES)),
      shown_(shown) {
    live_ = !options_.port.scripted && !options_.port.replay;
    controller_.emplace(options_.port, portHooks(), pageTime());
    input_.attach(&*controller_);
    page::showKeyHelp(controller_->keyHelp());
    // The canvas starts black, as the picture does: the first frame draws it whole.
    dirty_.add(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
}

WebHost::~WebHost() { input_.attach(nullptr); }

// What the port's controller asks of the page.
PortHooks WebHost::portHooks() {
    PortHooks hooks;
    // The game's own Escape; watching a replay, the run just ends (nothing is typed into the recording's game).
    hooks.quit = [this] {
        if (!options_.port.replay || live_) input_.type(KEYCODE_ESCAPE);
        else if (machine_) machine_->requestEnd();
    };
    hooks.frozen = [](bool frozen) {
        // The sound stops at once; the pause shows at the next frame (or at
        // once, if the host waits for this).
        if (frozen) page::clearAudio();
        page::wake();
    };
    hooks.fullscreen = [] { page::toggleFullscreen(); };
    hooks.volume = [](int volume) { return page::setVolume(volume); };
    // Taken over, the host's keyboard plays.
    hooks.travel = options_.travel;
    if (auto takeOver = options_.travel.takeOver)
        hooks.travel.takeOver = [this, takeOver] {
            live_ = true;
            takeOver();
        };
    return hooks;
}

void WebHost::say(const std::string& text) { controller_->showMessage(text, pageTime()); }

void WebHost::showRunStatus(bool attract, std::optional<std::int64_t> best) {
    controller_->runStatus(attract, best, pageTime());
    if (best != shownBest_) page::showBest(best.value_or(0));
    shownBest_ = best;
}

void WebHost::beginRefresh(Machine& machine, std::int64_t refresh) {
    machine_ = &machine;
    if (options_.refreshBegun) options_.refreshBegun(refresh);
    if (options_.fast) {
        if (!started_) {
            started_ = true;
            sliceStart_ = pageTime();
        } else if (pageTime() - sliceStart_ >= FAST_SLICE) {
            endFrame();
            page::waitFrame(true);
            sliceStart_ = pageTime();
        }
    } else if (!machine.endRequested()) {
        // Once the run is ending nothing is paced: the game winds down at once.
        pace(refresh);
    }
    if (live_) {
        machine.keyboard().setShiftState(input_.takeShiftState());
        while (auto key = input_.takeTyped()) machine.keyboard().type(*key);
    }
}

void WebHost::pace(std::int64_t refresh) {
    if (!started_) {
        // Refresh 0 and the next are due now, so that the first picture
        // (drawn during refresh 0) is on the canvas without waiting a frame.
        started_ = true;
        pacer_.anchor(refresh + 1, pageTime());
        lastDue_ = refresh + 1;
    } else if (refresh != lastPaced_ + 1) {
        // The time line jumped: this refresh takes the place of the next.
        pacer_.renumber(lastPaced_ + 1, refresh);
        lastDue_ += refresh - (lastPaced_ + 1);
    }
    lastPaced_ = refresh;
    bool stepped = false;  // a step let this refresh go while the game stands still
    for (;;) {
        if (!stepped && controller_->frozen()) {
            stepped = waitWhileFrozen();
            continue;
        }
        if (pacer_.anchored() && refresh <= lastDue_) return;
        endFrame();
        const Nanos frame = Nanos(std::int64_t(page::waitFrame(false) * 1e6));
        // As the pacer plans (anchored at the first, counting on from now
        // after a stall), but only for the refresh that waited for a frame:
        // the others of a frame were never planned, and are no jump of the
        // time line (a jump is renumbered above).
        if (!pacer_.anchored() || frame - pacer_.deadline(refresh) >= refreshesToNanos(RefreshPacer::STALL_REFRESHES))
            pacer_.anchor(refresh, frame);
        lastDue_ = pacer_.dueAt(frame);
    }
}

// No refresh begins while frozen, and the page's clock does not count for
// the game: at the first frame after, the refreshes go on from there.
bool WebHost::waitWhileFrozen() {
    endFrame();
    sound_.drop();
    page::clearAudio();
    std::string said;
    while (!controller_->letRefreshGo()) {
        const PanelTexts panels = controller_->panels(pageTime());
        if (panels[PANEL_STATE].text != said) {
            said = panels[PANEL_STATE].text;
            page::setState(PageState::Paused, said);
        }
        showPanels();
        // A text that fades is drawn at each frame; otherwise the page sleeps until an event.
        if (controller_->animating(pageTime())) page::waitFrame(false);
        else page::waitEvent();
    }
    if (controller_->frozen()) return true;  // a step: one refresh, and the wait again
    page::setState(PageState::Running);
    pacer_.release();
    return false;
}

void WebHost::present(const Machine& machine) {
    // Kept as it stands; drawn at the end of the frame, so a frame that
    // runs two refreshes draws only the second.
    std::copy(machine.screen(), machine.screen() + SCREEN_BYTES, picture_.screen.begin());
    picture_.palette = machine.palette();
    picture_.pixelMask = machine.pixelMask();
    picture_.refresh = machine.refresh();
    // A palette reset without a write (a new display mode) leaves nothing of the timeline.
    if (options_.fast || entry0_.last() != machine.palette()[0]) entry0_.reset(machine.palette()[0]);
    picture_.entry0 = entry0_;
    picturePending_ = true;
    entry0_.reset(machine.palette()[0]);
    refreshStart_ = pageTime();
}

void WebHost::paletteWritten(const Machine& machine, std::uint8_t index) {
    // The timing bar: entry 0 tinted while the tick's work runs shows from
    // the top of the picture down to where the beam had got to.
    if (index != 0 || options_.fast) return;
    entry0_.change(scanRowAt(pageTime() - refreshStart_), machine.palette()[0]);
}

void WebHost::endFrame() {
    if (picturePending_) {
        const Picture& p = picture_;
        convertScreen(p.screen.data(), p.palette, p.pixelMask, p.entry0, RGBA_BYTES, rgba_.data(), &dirty_);
        page::showFrame(rgba_.data(), p.refresh, dirty_);
        dirty_.clear();
        shown_.show(p.screen.data(), p.palette, p.pixelMask, p.entry0);
        picturePending_ = false;
    }
    showPanels();
    sound_.flush(pacer_.anchored() ? double(pacer_.deadline(0).count()) / 1e6 : page::now());
}

// The port's message and key help, under the picture, when they change.
void WebHost::showPanels() {
    const PanelTexts panels = controller_->panels(pageTime());
    if (panels[PANEL_MESSAGE] == shownPanels_[PANEL_MESSAGE] && panels[PANEL_HELP] == shownPanels_[PANEL_HELP]) return;
    shownPanels_ = panels;
    page::showNotes(panels[PANEL_MESSAGE].text, panels[PANEL_MESSAGE].opacity, panels[PANEL_HELP].text,
                    panels[PANEL_HELP].opacity);
}

void WebHost::fatalErrorShown(const std::string& message) {
    endFrame();
    page::clearAudio();
    input_.setMode(PageInput::Mode::Waiting);
    page::setState(PageState::Fatal, message);
    while (!input_.proceed()) page::waitEvent();
}

}  // namespace retrace
