#include "pointer/linux/frame_wait.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using namespace std::chrono_literals;

const FrameWait::Time t0{};

TEST(FrameWait, APassWaitsForTheCallbackOfItsFrameAtMostATenthOfASecond) {
  FrameWait wait;
  EXPECT_EQ(wait.until(t0), std::nullopt);  // nothing committed yet
  wait.committed(t0);
  EXPECT_EQ(wait.until(t0 + 2ms), t0 + 100ms);
  wait.came();
  EXPECT_EQ(wait.until(t0 + 17ms), std::nullopt);
  EXPECT_FALSE(wait.silent());
}

TEST(FrameWait, AnOutputWhoseCallbackStaysOutIsNotWaitedForUntilOneComes) {
  FrameWait wait;
  wait.committed(t0);
  EXPECT_EQ(wait.until(t0 + 99ms), t0 + 100ms);
  EXPECT_EQ(wait.until(t0 + 100ms), std::nullopt);
  EXPECT_TRUE(wait.silent());
  // The output's next surface starts silent: its first frame is not waited for either.
  FrameWait next(wait.silent());
  next.committed(t0 + 1s);
  EXPECT_EQ(next.until(t0 + 1s), std::nullopt);
  // A callback comes: the output is waited for again.
  next.came();
  next.committed(t0 + 2s);
  EXPECT_EQ(next.until(t0 + 2s), t0 + 2100ms);
}

}  // namespace
}  // namespace korvel
