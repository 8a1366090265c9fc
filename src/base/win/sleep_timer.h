#pragma once
// The timer behind sleep_until_precise on Windows. The system calls it makes are
// passed in, so that the path for systems without high-resolution timers can be
// tested on any system.
#include <windows.h>

#include <chrono>

namespace korvel {

struct TimerCalls {
  // A high-resolution waitable timer, or nullptr where there is none (before Windows 10 1803).
  HANDLE (*make_high_resolution_timer)();
  // timeBeginPeriod and timeEndPeriod: TIMERR_NOERROR (0) or an error.
  UINT (*begin_period)(UINT milliseconds);
  UINT (*end_period)(UINT milliseconds);
};

const TimerCalls& system_timer_calls();

// One thread's sleeps. Without a high-resolution timer it raises the system's
// timer resolution to 1 ms for as long as it lives, so that a plain sleep ends
// within a millisecond instead of at the next 15.6 ms tick.
class SleepTimer {
 public:
  explicit SleepTimer(const TimerCalls& calls);
  ~SleepTimer();
  SleepTimer(const SleepTimer&) = delete;
  SleepTimer& operator=(const SleepTimer&) = delete;

  void sleep_until(std::chrono::steady_clock::time_point when);

 private:
  const TimerCalls& calls_;
  HANDLE timer_;
  bool raised_resolution_ = false;
};

}  // namespace korvel
