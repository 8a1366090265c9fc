// The engine tick's sleeps on systems with and without high-resolution timers.
// Wine's sleeps are fine-grained whatever the resolution, so what counts here is
// that the resolution is raised, and lowered again, exactly when it has to be.
#include "base/win/sleep_timer.h"

#include <timeapi.h>

#include <gtest/gtest.h>

#include <vector>

namespace korvel {
namespace {

struct Calls {
  static inline bool high_resolution = false;
  static inline UINT begin_result = TIMERR_NOERROR;
  static inline std::vector<int> periods;  // +ms for each raise, -ms for each lowering

  static HANDLE make() { return high_resolution ? system_timer_calls().make_high_resolution_timer() : nullptr; }
  static UINT begin(UINT ms) {
    periods.push_back(static_cast<int>(ms));
    return begin_result;
  }
  static UINT end(UINT ms) {
    periods.push_back(-static_cast<int>(ms));
    return TIMERR_NOERROR;
  }
};

const TimerCalls fake{Calls::make, Calls::begin, Calls::end};

TEST(SleepTimer, RaisesTheResolutionOnlyWithoutAHighResolutionTimer) {
  struct Case {
    bool high_resolution;
    UINT begin_result;
    std::vector<int> periods;  // over the timer's life
  };
  const Case cases[] = {
      {false, TIMERR_NOERROR, {1, -1}},  // before Windows 10 1803: 1 ms while the timer lives
      {false, TIMERR_NOCANDO, {1}},      // refused: nothing to lower again
      {true, TIMERR_NOERROR, {}},        // the high-resolution timer needs nothing else
  };
  for (const Case& c : cases) {
    Calls::high_resolution = c.high_resolution;
    Calls::begin_result = c.begin_result;
    Calls::periods.clear();
    {
      SleepTimer timer(fake);
      using Clock = std::chrono::steady_clock;
      for (int i = 0; i < 3; ++i) {
        const Clock::time_point when = Clock::now() + std::chrono::microseconds(4166);
        timer.sleep_until(when);
        EXPECT_GE(Clock::now(), when);
      }
    }
    EXPECT_EQ(Calls::periods, c.periods) << "high resolution " << c.high_resolution << ", begin " << c.begin_result;
  }
}

}  // namespace
}  // namespace korvel
