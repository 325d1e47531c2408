// SPDX-License-Identifier: GPL-2.0-or-later
// The pacing of the hosts that run on a real clock (the window, the page):
// exact deadlines on the VGA's clock, one rule for a late refresh and a
// stall, a pause that does not count, the refreshes due at a page's frame,
// and with vsync when a present is worth it.
#include <gtest/gtest.h>

#include <chrono>

#include "machine/refresh_pacer.hpp"

namespace retrace {
namespace {

using namespace std::chrono_literals;

TEST(RefreshPacer, DeadlinesAreExactOnTheVgaClock) {
    EXPECT_EQ(REFRESH_PERIOD, 14'268'123ns);  // 359 200 dots at 25.175 MHz
    // 1007 refreshes last exactly 14.368 s; so do a million times as many, with no overflow.
    EXPECT_EQ(refreshesToNanos(1007), 14'368'000'000ns);
    EXPECT_EQ(refreshesToNanos(1007LL * 1'000'000), 14'368'000'000'000'000ns);
    // No drift: deadline n is n × T from the start, not n sums of a rounded period.
    EXPECT_EQ(refreshesToNanos(70'086).count(), std::int64_t(__int128(70'086) * 359'200 * 1'000'000'000 / 25'175'000));
}

TEST(RefreshPacer, LateRefreshesBeginAtOnceAndAStallRestartsTheCount) {
    const Nanos t0 = 1s;
    RefreshPacer pacer;
    const auto first = pacer.plan(10, t0);  // the first refresh anchors the count
    EXPECT_EQ(first.begin, t0);
    EXPECT_EQ(first.start, RefreshPacer::Start::OnTime);

    const auto onTime = pacer.plan(11, t0 + 3ms);
    EXPECT_EQ(onTime.start, RefreshPacer::Start::OnTime);
    EXPECT_EQ(onTime.begin, t0 + REFRESH_PERIOD);

    // Three periods late, short of a stall: begins now, and the next
    // deadline stands, so the hitch is made up.
    const Nanos late = t0 + refreshesToNanos(2) + 3 * REFRESH_PERIOD;
    const auto behind = pacer.plan(12, late);
    EXPECT_EQ(behind.start, RefreshPacer::Start::Late);
    EXPECT_EQ(behind.begin, late);
    EXPECT_EQ(pacer.deadline(13), t0 + refreshesToNanos(3));

    // Four periods late: a stall; no racing through the lost time.
    const Nanos stalledAt = t0 + refreshesToNanos(3) + refreshesToNanos(RefreshPacer::STALL_REFRESHES);
    const auto stalled = pacer.plan(13, stalledAt);
    EXPECT_EQ(stalled.start, RefreshPacer::Start::Stalled);
    EXPECT_EQ(stalled.begin, stalledAt);
    EXPECT_EQ(pacer.deadline(14), stalledAt + REFRESH_PERIOD);

    // A pause of 2 s: the time does not count; the next refresh is due when it is planned.
    pacer.release();
    const auto after = pacer.plan(14, stalledAt + 2s);
    EXPECT_EQ(after.start, RefreshPacer::Start::OnTime);
    EXPECT_EQ(after.begin, stalledAt + 2s);
    EXPECT_EQ(pacer.deadline(16), stalledAt + 2s + refreshesToNanos(2));
}

// A page's frames: every refresh whose deadline has come runs at the
// frame; at 30 Hz two or three do, which is no stall.
TEST(RefreshPacer, TheRefreshesDueAtAFrameAreThoseWhoseDeadlineHasCome) {
    RefreshPacer pacer;
    pacer.anchor(100, 0ns);
    EXPECT_EQ(pacer.dueAt(-1ns), 99);
    EXPECT_EQ(pacer.dueAt(0ns), 100);
    EXPECT_EQ(pacer.dueAt(REFRESH_PERIOD - 1ns), 100);
    EXPECT_EQ(pacer.dueAt(REFRESH_PERIOD), 101);
    EXPECT_EQ(pacer.dueAt(refreshesToNanos(1007)), 1107);  // exact at whole refreshes
    EXPECT_EQ(pacer.dueAt(refreshesToNanos(1007) - 1ns), 1106);
    EXPECT_EQ(pacer.dueAt(refreshesToNanos(70'086'000)), 70'086'100);  // no drift over 11 days

    const Nanos frame30 = 33'333'333ns;
    EXPECT_EQ(pacer.plan(101, frame30).start, RefreshPacer::Start::Late);
    EXPECT_EQ(pacer.dueAt(frame30), 102);
    EXPECT_EQ(pacer.plan(103, 2 * frame30).start, RefreshPacer::Start::Late);
}

TEST(RefreshPacer, VsyncPresentsOnlyWhenTheMonitorsBlankComesBeforeTheDeadline) {
    const Nanos last = 10s;
    const Nanos monitor = 16'666'667ns;                                            // 60 Hz
    EXPECT_TRUE(presentBeforeDeadline(last, std::nullopt, monitor, last));         // nothing shown yet
    EXPECT_TRUE(presentBeforeDeadline(last + 10ms, last, monitor, last + 20ms));   // blank at +16.7
    EXPECT_FALSE(presentBeforeDeadline(last + 10ms, last, monitor, last + 15ms));  // it would hold the game up
    EXPECT_FALSE(presentBeforeDeadline(last + 20ms, last, monitor, last + 30ms));  // next blank at +33.3
    EXPECT_TRUE(presentBeforeDeadline(last + 20ms, last, monitor, last + 34ms));
    EXPECT_TRUE(presentBeforeDeadline(last + 34ms, last, monitor, last + 34ms));  // overdue by two periods
}

}  // namespace
}  // namespace retrace
