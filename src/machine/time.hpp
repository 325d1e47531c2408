// SPDX-License-Identifier: GPL-2.0-or-later
// Machine time: a virtual clock kept in whole dots of the VGA pixel clock.
//
// Mode 13h scans 800 dots by 449 lines per frame at 25.175 MHz, so one
// refresh lasts exactly 359 200 dots (70.086 Hz) and one millisecond exactly
// 25 175 dots. Counting in dots keeps every refresh boundary, every clock
// poll and every sound sample position an exact integer, so no run drifts.
#pragma once

#include <chrono>
#include <cstdint>
#include <numeric>

namespace retrace {

using Dots = std::int64_t;

constexpr Dots DOTS_PER_SECOND = 25'175'000;
constexpr Dots DOTS_PER_REFRESH = 800 * 449;          // 359 200
constexpr Dots DOTS_PER_MS = DOTS_PER_SECOND / 1000;  // 25 175: one poll of a busy-wait loop
constexpr double REFRESH_RATE = double(DOTS_PER_SECOND) / double(DOTS_PER_REFRESH);  // 70.086…

constexpr std::int64_t HUNDREDTHS_PER_DAY = 24LL * 60 * 60 * 100;

// The OPL2 runs at 49 716 Hz (its 3.579545 MHz crystal divided by 72).
constexpr std::int64_t OPL_SAMPLE_RATE = 49'716;

// Number of chip samples due from time 0 up to machine time t, rounded down.
// Rendering always up to this count carries the fraction from one refresh to
// the next, so no sample is lost or added over any length of run.
// Whole seconds and the rest are counted apart, so that no product
// overflows for any time a run can reach.
constexpr std::int64_t oplSamplesAt(Dots t) {
    return t / DOTS_PER_SECOND * OPL_SAMPLE_RATE + t % DOTS_PER_SECOND * OPL_SAMPLE_RATE / DOTS_PER_SECOND;
}

// Real time, as the hosts that pace the machine on the real clock count it.
using Nanos = std::chrono::nanoseconds;

namespace pacing_detail {
// k refreshes last k × DOTS_PER_REFRESH × 10⁹ / DOTS_PER_SECOND ns; the
// fraction reduced by its greatest common divisor is 14 368 000 000 / 1007.
constexpr std::int64_t NS_NUMERATOR_FULL = DOTS_PER_REFRESH * 1'000'000'000LL;
constexpr std::int64_t NS_GCD = std::gcd(NS_NUMERATOR_FULL, DOTS_PER_SECOND);
constexpr std::int64_t NS_NUMERATOR = NS_NUMERATOR_FULL / NS_GCD;
constexpr std::int64_t NS_DENOMINATOR = DOTS_PER_SECOND / NS_GCD;
}  // namespace pacing_detail

// The real time that k refreshes last (k ≥ 0), rounded down to the nanosecond.
// Split into whole denominators and a remainder so that no product overflows.
constexpr Nanos refreshesToNanos(std::int64_t k) {
    using namespace pacing_detail;
    return Nanos((k / NS_DENOMINATOR) * NS_NUMERATOR + (k % NS_DENOMINATOR) * NS_NUMERATOR / NS_DENOMINATOR);
}

// One refresh period, about 14.27 ms.
constexpr Nanos REFRESH_PERIOD = refreshesToNanos(1);

}  // namespace retrace
