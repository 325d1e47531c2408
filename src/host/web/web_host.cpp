// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/web/web_host.hpp"

#include <algorithm>

#include "host/web/canvas_frame.hpp"
#include "host/web/page_bridge.hpp"

namespace retrace {

namespace {

// A fast run takes the thread for this long at a time (milliseconds).
constexpr double FAST_SLICE_MS = 40;

}  // namespace

WebHost::WebHost(PageInput& input, WebSound& sound, WebHostOptions options)
    : input_(input), sound_(sound), options_(options), rgba_(SCREEN_BYTES, rgbaWordOf(Rgb6{})) {
    // The canvas starts black, as the picture does: the first frame draws it whole.
    dirty_.add(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
}

void WebHost::beginRefresh(Machine& machine, std::int64_t refresh) {
    if (options_.fast) {
        if (!started_) {
            started_ = true;
            sliceStart_ = page::now();
        } else if (page::now() - sliceStart_ >= FAST_SLICE_MS) {
            endFrame();
            page::waitFrame(true);
            sliceStart_ = page::now();
        }
    } else if (!machine.endRequested()) {
        // Once the run is ending nothing is paced: the game winds down at once.
        pace(refresh);
    }
    if (!options_.scripted) {
        machine.keyboard().setShiftState(input_.shiftState());
        while (auto key = input_.takeTyped()) machine.keyboard().type(*key);
    }
}

void WebHost::pace(std::int64_t refresh) {
    if (!started_) {
        // Refresh 0 and the next are due now, so that the first picture
        // (drawn during refresh 0) is on the canvas without waiting a frame.
        started_ = true;
        pacer_.anchor(refresh + 1, page::now());
        lastDue_ = refresh + 1;
    }
    for (;;) {
        if (input_.frozen()) {
            waitWhileFrozen();
            continue;
        }
        if (pacer_.anchored() && refresh <= lastDue_) return;
        endFrame();
        const double frame = page::waitFrame(false);
        lastDue_ = pacer_.frame(refresh, frame);
    }
}

// No refresh begins while frozen, and the page's clock does not count for
// the game: at the first frame after, the refreshes go on from there.
void WebHost::waitWhileFrozen() {
    endFrame();
    sound_.drop();
    page::clearAudio();
    page::setState(PageState::Paused, input_.frozenReason());
    while (input_.frozen()) page::waitEvent();
    page::setState(PageState::Running);
    pacer_.release();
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
    refreshStart_ = page::now();
}

void WebHost::paletteWritten(const Machine& machine, std::uint8_t index) {
    // The timing bar: entry 0 tinted while the tick's work runs shows from
    // the top of the picture down to where the beam had got to.
    if (index != 0 || options_.fast) return;
    const double offset = page::now() - refreshStart_;
    entry0_.change(scanRowAt(Nanos(std::int64_t(offset * 1e6))), machine.palette()[0]);
}

void WebHost::endFrame() {
    if (picturePending_) {
        const Picture& p = picture_;
        convertScreenRgba(p.screen.data(), p.palette, p.pixelMask, p.entry0, rgba_.data(), dirty_);
        page::showFrame(rgba_.data(), p.refresh, dirty_);
        dirty_.clear();
        picturePending_ = false;
    }
    sound_.flush(pacer_.anchored() ? pacer_.deadline(0) : page::now());
}

void WebHost::fatalErrorShown(const std::string& message) {
    endFrame();
    page::clearAudio();
    input_.setMode(PageInput::Mode::Waiting);
    page::setState(PageState::Fatal, message);
    while (!input_.proceed()) page::waitEvent();
}

}  // namespace retrace
