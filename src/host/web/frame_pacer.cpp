// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/web/frame_pacer.hpp"

#include <cmath>

namespace retrace {

std::int64_t FramePacer::dueAt(double ms) const {
    // Exact at whole refreshes: (ms − origin) × 25 175 / 359 200, floored.
    const double elapsed = (ms - origin_) * double(DOTS_PER_SECOND) / (1000.0 * double(DOTS_PER_REFRESH));
    // The small addend keeps a rounding error just below a whole refresh from losing it. Floor,
    // unlike truncation, gives base − 1 just before the origin.
    return base_ + std::int64_t(std::floor(elapsed + 1e-9));
}

std::int64_t FramePacer::frame(std::int64_t next, double ms) {
    if (!anchored_) {
        anchor(next, ms);
        return next;
    }
    const std::int64_t due = dueAt(ms);
    // `next` counts too: due = next + 3 still runs four refreshes, next + 4 is a stall.
    if (due - next >= MAX_CATCH_UP) {
        ++stalls_;
        anchor(next, ms);
        return next;
    }
    return due;
}

}  // namespace retrace
