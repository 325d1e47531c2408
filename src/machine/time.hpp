// Machine time: a virtual clock kept in whole dots of the VGA pixel clock.
//
// Mode 13h scans 800 dots by 449 lines per frame at 25.175 MHz, so one
// refresh lasts exactly 359 200 dots (70.086 Hz) and one millisecond exactly
// 25 175 dots. Counting in dots keeps every refresh boundary, every clock
// poll and every sound sample position an exact integer, so no run drifts.
#pragma once

#include <cstdint>

namespace retrace {

using Dots = std::int64_t;

constexpr Dots DOTS_PER_SECOND = 25'175'000;
constexpr Dots DOTS_PER_REFRESH = 800 * 449;  // 359 200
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

}  // namespace retrace
