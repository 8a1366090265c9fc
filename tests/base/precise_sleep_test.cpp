/*
 * Checks that sleep_until_precise never returns early over five waits of 4166 microseconds each,
 * and that it returns for a moment already past.
 */
#include "base/precise_sleep.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(SleepUntilPrecise, ReturnsOnlyOnceTheMomentHasCome) {
  using Clock = std::chrono::steady_clock;
  for (int i = 0; i < 5; ++i) {
    const Clock::time_point when = Clock::now() + std::chrono::microseconds(4166);
    sleep_until_precise(when);
    EXPECT_GE(Clock::now(), when);
  }
  sleep_until_precise(Clock::now() - std::chrono::seconds(1));  // passed already: at once
}

}  // namespace
}  // namespace korvel
