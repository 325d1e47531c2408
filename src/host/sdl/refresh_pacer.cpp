// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/sdl/refresh_pacer.hpp"

namespace retrace {

RefreshPacer::Plan RefreshPacer::plan(std::int64_t refresh, PaceTime now) {
    if (!anchored_) anchor(refresh, now);
    PaceTime due = deadline(refresh);
    if (now <= due) return {due, Start::OnTime};
    if (now - due <= REFRESH_PERIOD) return {now, Start::Late};
    anchor(refresh, now);
    return {now, Start::Stalled};
}

bool presentBeforeDeadline(PaceTime now, std::optional<PaceTime> lastBlank, Nanos monitorPeriod, PaceTime deadline) {
    if (!lastBlank || monitorPeriod <= Nanos(0)) return true;
    Nanos since = now - *lastBlank;
    if (since >= 2 * monitorPeriod) return true;
    // The first blank from now on, a whole number of periods after the last one.
    std::int64_t periods = since <= Nanos(0) ? 1 : (since.count() + monitorPeriod.count() - 1) / monitorPeriod.count();
    PaceTime nextBlank = *lastBlank + periods * monitorPeriod;
    return nextBlank <= deadline;
}

}  // namespace retrace
