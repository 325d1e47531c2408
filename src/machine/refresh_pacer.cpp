// SPDX-License-Identifier: GPL-2.0-or-later
#include "machine/refresh_pacer.hpp"

namespace retrace {

std::int64_t RefreshPacer::dueAt(Nanos time) const {
    const Nanos elapsed = time - origin_;
    if (elapsed < Nanos(0)) return base_ - 1;
    // The whole periods in `elapsed`, from the rounded-down period (never
    // too few), then set right against the exact deadlines.
    std::int64_t k = elapsed / REFRESH_PERIOD;
    while (k > 0 && refreshesToNanos(k) > elapsed) --k;
    while (refreshesToNanos(k + 1) <= elapsed) ++k;
    return base_ + k;
}

RefreshPacer::Plan RefreshPacer::plan(std::int64_t refresh, Nanos now) {
    if (!anchored_) anchor(refresh, now);
    const Nanos due = deadline(refresh);
    if (now <= due) return {due, Start::OnTime};
    if (now - due < refreshesToNanos(STALL_REFRESHES)) return {now, Start::Late};
    anchor(refresh, now);
    return {now, Start::Stalled};
}

bool presentBeforeDeadline(Nanos now, std::optional<Nanos> lastBlank, Nanos monitorPeriod, Nanos deadline) {
    if (!lastBlank || monitorPeriod <= Nanos(0)) return true;
    const Nanos since = now - *lastBlank;
    if (since >= 2 * monitorPeriod) return true;
    // The first blank from now on, a whole number of periods after the last one.
    const std::int64_t periods =
        since <= Nanos(0) ? 1 : (since.count() + monitorPeriod.count() - 1) / monitorPeriod.count();
    const Nanos nextBlank = *lastBlank + periods * monitorPeriod;
    return nextBlank <= deadline;
}

}  // namespace retrace
