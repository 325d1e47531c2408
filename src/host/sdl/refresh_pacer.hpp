// SPDX-License-Identifier: GPL-2.0-or-later
// Real-time pacing of the machine's refreshes.
//
// The game advances one tick per refresh of a 70.086 Hz display, whatever
// the monitor in front of the player runs at. Refresh n is due at
// origin + n × T on the monotonic clock (T = 359 200 dots at 25.175 MHz,
// about 14.27 ms); the deadlines are computed from the refresh number, never
// summed period by period, so no run drifts. Nothing here reads the clock:
// the window host passes the time in, so the arithmetic can be tested alone.
#pragma once

#include <chrono>
#include <cstdint>
#include <numeric>
#include <optional>

#include "machine/time.hpp"

namespace retrace {

using PaceClock = std::chrono::steady_clock;
using PaceTime = std::chrono::time_point<PaceClock, std::chrono::nanoseconds>;

class RefreshPacer {
public:
    enum class Start {
        OnTime,   // the deadline lay ahead: sleep until it
        Late,     // the deadline had passed: begin at once, the next deadlines stand
        Stalled,  // more than a whole period late: begin at once and count on from now
    };
    struct Plan {
        PaceTime begin;  // when the refresh is to begin
        Start start;
    };

    // Refresh `refresh` is due at `time`; the later ones follow at the machine's rate.
    void anchor(std::int64_t refresh, PaceTime time) {
        base_ = refresh;
        origin_ = time;
        anchored_ = true;
    }
    bool anchored() const { return anchored_; }

    PaceTime deadline(std::int64_t refresh) const { return origin_ + refreshesToNanos(refresh - base_); }

    // The machine stood still (frozen) for `frozen`: every later deadline moves with it.
    void shift(Nanos frozen) { origin_ += frozen; }

    // When refresh `refresh` is wanted at `now`. A refresh that is late begins
    // at once and later ones keep their deadlines, so a short hitch is made
    // up; after a stall of more than a period the deadlines are counted on
    // from now, so the game slows down instead of racing through the lost
    // time. Either way no refresh is skipped.
    Plan plan(std::int64_t refresh, PaceTime now);

private:
    std::int64_t base_ = 0;
    PaceTime origin_{};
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
bool presentBeforeDeadline(PaceTime now, std::optional<PaceTime> lastBlank, Nanos monitorPeriod, PaceTime deadline);

}  // namespace retrace
