#include <gtest/gtest.h>

#include "support/game_fixture.hpp"

namespace retrace {
namespace {

TEST(Machine, WaitRetraceMovesToTheNextRefresh) {
    test::TestGame t;
    EXPECT_EQ(t.machine.refresh(), 0);
    t.machine.waitRetrace();
    EXPECT_EQ(t.machine.refresh(), 1);
    EXPECT_EQ(t.machine.now(), DOTS_PER_REFRESH);
}

}  // namespace
}  // namespace retrace
