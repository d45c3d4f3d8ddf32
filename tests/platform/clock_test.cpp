// The real clock: its pauses end when they are due, without the kernel's
// default slack of 50 us on each.
#include "platform/clock.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>

namespace {

TEST(RealClock, MakingOneLeavesTheProcessTheLeastTimerSlack) {
    pc::RealClock clock;
    EXPECT_EQ(::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0), 1);
}

}  // namespace
