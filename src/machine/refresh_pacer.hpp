// SPDX-License-Identifier: GPL-2.0-or-later
// Real-time pacing of the machine's refreshes, for every host that shows
// them on a real clock (the window, the browser page).
//
// The game advances one tick per refresh of a 70.086 Hz display, whatever
// the monitor in front of the player runs at. Refresh n is due at
// origin + n × T (T = 359 200 dots at 25.175 MHz, about 14.27 ms); the
// deadlines are computed from the refresh number, never summed period by
// period, so no run drifts. Nothing here reads a clock: the host passes its
// time in, as the time since an epoch of its own (the window: the monotonic
// clock; the page: the clock of its animation frames), so the arithmetic
// can be tested alone.
//
// One rule for a stall, in every host: a refresh overdue by STALL_REFRESHES
// periods or more (a busy machine, a tab in the background, a window being
// dragged) is not made up; the count goes on from there, so the game slows
// down for a moment instead of racing through the lost time. A shorter
// hitch is made up: the refreshes behind begin at once, and the later
// deadlines stand.
#pragma once

#include <cstdint>
#include <optional>

#include "machine/time.hpp"

namespace retrace {

class RefreshPacer {
public:
    // Overdue by this many periods or more: a stall (57 ms). A window shows
    // the refreshes as they come; a page running on 30 Hz frames has two or
    // three refreshes due at each frame, and that is no stall.
    static constexpr std::int64_t STALL_REFRESHES = 4;

    enum class Start {
        OnTime,   // the deadline lay ahead: wait until it
        Late,     // the deadline had passed: begin at once, the next deadlines stand
        Stalled,  // overdue by STALL_REFRESHES periods or more: begin at once and count on from now
    };
    struct Plan {
        Nanos begin;  // when the refresh is to begin
        Start start;
    };

    // Refresh `refresh` is due at `time`; the later ones follow at the machine's rate.
    void anchor(std::int64_t refresh, Nanos time) {
        base_ = refresh;
        origin_ = time;
        anchored_ = true;
    }
    // The machine stood still (a pause): the time since does not count, and
    // the next refresh planned is due when it is planned.
    void release() { anchored_ = false; }
    bool anchored() const { return anchored_; }

    Nanos deadline(std::int64_t refresh) const { return origin_ + refreshesToNanos(refresh - base_); }
    // The newest refresh due at `time` (one before the anchored refresh
    // when that is not due yet).
    std::int64_t dueAt(Nanos time) const;

    // When refresh `refresh` is wanted at `now`: anchors there when not
    // anchored, and after a stall counts on from now. No refresh is skipped.
    Plan plan(std::int64_t refresh, Nanos now);

private:
    std::int64_t base_ = 0;
    Nanos origin_{};
    bool anchored_ = false;
};

// With vsync, the newest completed refresh is shown at the monitor's rate,
// and a present blocks until the monitor's next vertical blank. Presenting
// before the game's next `deadline` is worth it when that blank comes before
// the deadline, so that the game's own refresh is not held up. The blanks'
// phase is known from the time `lastBlank` at which the last present
// returned; `monitorPeriod` is the monitor's period. The first present, and
// one overdue by two monitor periods (a game running late never leaves room
// before its deadlines), go ahead at once.
bool presentBeforeDeadline(Nanos now, std::optional<Nanos> lastBlank, Nanos monitorPeriod, Nanos deadline);

}  // namespace retrace
