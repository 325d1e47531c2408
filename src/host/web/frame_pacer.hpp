// SPDX-License-Identifier: GPL-2.0-or-later
// The page's pacing: refreshes at 70.086 Hz on the clock of the browser's
// animation frames.
//
// The browser calls the page once per frame of the display (60 Hz on most
// monitors, 144 Hz on some); at each frame the game runs every refresh
// whose time has come, usually one or two. Refresh n is due at
// origin + n × T (T = 359 200 dots at 25.175 MHz, about 14.27 ms), the
// deadline computed from the refresh number, so no run drifts. Nothing here
// reads a clock: the host passes the frames' times in (milliseconds, as
// performance.now() counts them).
#pragma once

#include <cstdint>

#include "machine/time.hpp"

namespace retrace {

// One refresh in milliseconds: 359 200 / 25 175 = 14.268… ms.
constexpr double REFRESH_MS = double(DOTS_PER_REFRESH) * 1000.0 / double(DOTS_PER_SECOND);

class FramePacer {
public:
    // More refreshes than this overdue at one frame is a stall (a busy
    // page, a tab in the background): the time lost is not made up.
    static constexpr std::int64_t MAX_CATCH_UP = 4;

    // Refresh `refresh` is due at time `ms`; the later ones follow at the machine's rate.
    void anchor(std::int64_t refresh, double ms) {
        base_ = refresh;
        origin_ = ms;
        anchored_ = true;
    }
    // The next frame decides where the refreshes stand (after a pause).
    void release() { anchored_ = false; }
    bool anchored() const { return anchored_; }

    // The newest refresh due at time `ms` (base − 1 before the first is due).
    std::int64_t dueAt(double ms) const;
    // When refresh `refresh` is due.
    double deadline(std::int64_t refresh) const { return origin_ + double(refresh - base_) * REFRESH_MS; }

    // A frame at time `ms` finds refresh `next` the next to run: anchors
    // there if not anchored, and after a stall (more than MAX_CATCH_UP
    // refreshes overdue) counts on from this frame, so the game goes on
    // where it stood instead of racing through the lost time. Returns the
    // newest refresh to run at this frame.
    std::int64_t frame(std::int64_t next, double ms);

    // The stalls so far.
    std::int64_t stalls() const { return stalls_; }

private:
    std::int64_t base_ = 0;
    double origin_ = 0;
    bool anchored_ = false;
    std::int64_t stalls_ = 0;
};

}  // namespace retrace
